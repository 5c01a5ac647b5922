// An idle process for the poll benchmark: it waits until it is terminated.
#include <windows.h>

int main() {
  ::Sleep(INFINITE);
  return 0;
}
