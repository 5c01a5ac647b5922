#include "Core/Threads/Worker.h"

#include <chrono>
#include <exception>

#include "Core/Debug/Logger.h"

namespace kv {

void CompletionQueue::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Wake = std::move(wake);
}

void CompletionQueue::Post(Completion completion) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const bool wasEmpty = m_Queue.empty();
  m_Queue.push_back(std::move(completion));
  // Three posts before one RunPending give a single wake, because that call takes all three.
  if (wasEmpty && m_Wake) m_Wake();
}

std::size_t CompletionQueue::RunPending() {
  std::deque<Completion> batch;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Swapping the queue out lets completions run without the lock, so one of them can call Post
    // without deadlocking.
    batch.swap(m_Queue);
  }
  for (Completion& completion : batch) completion();
  return batch.size();
}

std::size_t CompletionQueue::PendingCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Queue.size();
}

struct ThreadWorker::Shared {
  std::string name;
  std::chrono::milliseconds idleLife{0};
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  std::deque<std::function<void()>> tasks;
  std::size_t busy = 0;  // queued plus running
  bool stopping = false;
  bool threadRunning = false;  // a thread serves the queue, or has been started to
};

ThreadWorker::ThreadWorker(std::shared_ptr<CompletionQueue> completions, std::string name,
                           std::chrono::milliseconds idleLife)
    : Worker(std::move(completions)), m_Shared(std::make_shared<Shared>()) {
  m_Shared->name = std::move(name);
  m_Shared->idleLife = idleLife;
}

ThreadWorker::~ThreadWorker() {
  {
    std::lock_guard<std::mutex> lock(m_Shared->lock);
    m_Shared->stopping = true;
    m_Shared->busy -= m_Shared->tasks.size();
    m_Shared->tasks.clear();
  }
  m_Shared->changed.notify_all();
  std::lock_guard<std::mutex> threadLock(m_ThreadLock);
  if (!m_Thread.joinable()) return;
  if (WaitIdle(kStopWaitMs)) {
    m_Thread.join();
  } else {
    Log(CODEWARNING, e_Hostwarden, "The worker '%s' is still busy at exit: left to end by itself", m_Shared->name);
    m_Thread.detach();
  }
}

void ThreadWorker::Submit(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(m_Shared->lock);
    if (m_Shared->stopping) return;
    m_Shared->tasks.push_back(std::move(task));
    ++m_Shared->busy;
    if (!m_Shared->threadRunning) start = m_Shared->threadRunning = true;
  }
  if (!start) {
    m_Shared->changed.notify_all();
    return;
  }
  // The thread before has ended (it said so under the lock) or is about to return: its join is
  // at most a moment.
  std::lock_guard<std::mutex> threadLock(m_ThreadLock);
  if (m_Thread.joinable()) m_Thread.join();
  m_Thread = std::thread(&ThreadWorker::Loop, m_Shared);
}

std::size_t ThreadWorker::BusyCount() const {
  std::lock_guard<std::mutex> lock(m_Shared->lock);
  return m_Shared->busy;
}

bool ThreadWorker::HasThread() const {
  std::lock_guard<std::mutex> lock(m_Shared->lock);
  return m_Shared->threadRunning;
}

bool ThreadWorker::WaitIdle(unsigned timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_Shared->lock);
  return m_Shared->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_Shared->busy == 0; });
}

void ThreadWorker::Loop(std::shared_ptr<Shared> shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(shared->lock);
      shared->changed.wait_for(lock, shared->idleLife, [&] { return shared->stopping || !shared->tasks.empty(); });
      if (shared->tasks.empty()) {
        // Stopping, or no job within the idle life: the next job starts a new thread.
        shared->threadRunning = false;
        return;
      }
      task = std::move(shared->tasks.front());
      shared->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      Log(CODEERROR, e_Hostwarden, "The worker '%s' caught an exception: %s", shared->name, e.what());
    } catch (...) {
      Log(CODEERROR, e_Hostwarden, "The worker '%s' caught an unknown exception", shared->name);
    }
    {
      std::lock_guard<std::mutex> lock(shared->lock);
      --shared->busy;
    }
    shared->changed.notify_all();
  }
}

}  // namespace kv
