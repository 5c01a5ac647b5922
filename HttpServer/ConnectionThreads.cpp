// The threads that serve the embedded HTTP server's connections.
#include "HttpServer/ConnectionThreads.h"

#include <system_error>
#include <thread>

namespace kv {

ConnectionThreads::ConnectionThreads(std::size_t maxThreads, std::chrono::milliseconds idleLife)
    : m_MaxThreads(maxThreads == 0 ? 1 : maxThreads), m_IdleLife(idleLife) {}

bool ConnectionThreads::Run(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // A thread that is about to look for work, or the next one to finish, takes it from the line.
  if (m_Waiting > m_Line.size() || m_Threads >= m_MaxThreads) {
    m_Line.push_back(std::move(work));
    lock.unlock();
    m_WorkArrived.notify_one();
    return true;
  }
  m_Line.push_back(std::move(work));
  ++m_Threads;
  try {
    std::thread([self = shared_from_this()] { self->ThreadMain(); }).detach();
  } catch (const std::system_error&) {
    --m_Threads;
    if (m_Threads == 0) {
      m_Line.clear();  // nobody would ever run it
      m_ThreadEnded.notify_all();
      return false;
    }
    // The threads there are take it in turn.
  }
  return true;
}

std::size_t ConnectionThreads::Threads() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Threads;
}

void ConnectionThreads::EndAll() {
  std::unique_lock<std::mutex> lock(m_Lock);
  m_Ending = true;
  m_WorkArrived.notify_all();
  m_ThreadEnded.wait(lock, [this] { return m_Threads == 0; });
  m_Ending = false;
}

void ConnectionThreads::ThreadMain() {
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    if (m_Line.empty()) {
      if (m_Ending) break;
      ++m_Waiting;
      const bool got = m_WorkArrived.wait_for(lock, m_IdleLife, [this] { return !m_Line.empty() || m_Ending; });
      --m_Waiting;
      if (!got) break;  // idle for its whole life
      continue;
    }
    std::function<void()> work = std::move(m_Line.front());
    m_Line.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // what the work holds goes before the thread takes the next or ends
    lock.lock();
  }
  --m_Threads;
  m_ThreadEnded.notify_all();  // under the lock: a waiter may destroy the server right after
}

}  // namespace kv
