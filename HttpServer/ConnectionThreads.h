#pragma once
// The threads that serve the embedded HTTP server's connections. A connection goes to a thread
// that is waiting for work, or to a new thread while fewer than the cap exist; otherwise it waits
// in line for the next thread to come free. A thread that has had nothing to do for a while
// ends, so a quiet server holds no connection threads, and under load no thread is made and
// torn down for every connection.
//
// Shared by the server and its threads (each thread holds it until its very last step), so it
// outlives the server object while a thread is still finishing.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kv {

class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  ConnectionThreads(std::size_t maxThreads, std::chrono::milliseconds idleLife);
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Hands the work to a thread. False when there is no thread to run it and none could be made
  // (the work is then dropped unrun).
  bool Run(std::function<void()> work);
  // Threads that exist, busy or waiting for work.
  std::size_t Threads() const;
  // Threads waiting for work end at once, the others after the work in hand and any work still
  // in line; returns when no thread is left. Work handed over later starts new threads.
  void EndAll();

 private:
  void ThreadMain();

  const std::size_t m_MaxThreads;
  const std::chrono::milliseconds m_IdleLife;
  mutable std::mutex m_Lock;
  std::condition_variable m_WorkArrived;  // work in line, or EndAll
  std::condition_variable m_ThreadEnded;
  std::deque<std::function<void()>> m_Line;
  std::size_t m_Threads = 0;
  std::size_t m_Waiting = 0;  // threads waiting for work
  bool m_Ending = false;
};

}  // namespace kv
