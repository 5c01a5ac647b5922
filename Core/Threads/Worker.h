#pragma once
// Work off the owner's thread. The owner (the window thread) keeps all state; what can block (a
// download, a wait for a process, a network exchange, a user's script) runs on a worker as a job
// that takes values and returns a value. The job's result comes back to the owner's thread
// through a CompletionQueue, where the owner applies it, in the order the jobs were given.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv {

// Closures handed to the owner's thread from any thread. `wake` is called (on the posting thread,
// under the queue's lock, so it must not block) when the queue turns non-empty, so the owner can
// be told (a posted window message); the owner then calls RunPending on its own thread. An owner
// that goes away first clears the wake.
class CompletionQueue {
 public:
  using Completion = std::function<void()>;

  explicit CompletionQueue(std::function<void()> wake = {}) : m_Wake(std::move(wake)) {}
  void SetWake(std::function<void()> wake);

  // Any thread.
  void Post(Completion completion);
  // The owner's thread: runs what is queued now, oldest first; completions posted while they run
  // wait for the next call. Returns how many ran.
  std::size_t RunPending();
  std::size_t PendingCount() const;

 private:
  mutable std::mutex m_Lock;
  std::deque<Completion> m_Queue;
  std::function<void()> m_Wake;
};

// Runs jobs one at a time, in the order given, off the owner's thread.
class Worker {
 public:
  // The queue is shared: a job still running when its owner has gone posts into it harmlessly.
  explicit Worker(std::shared_ptr<CompletionQueue> completions) : m_Completions(std::move(completions)) {}
  virtual ~Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `job` (no arguments, returns a value) on the worker, then `then(result)` on the owner's
  // thread. Whatever the job captures must stay valid while it runs: capture values, not members.
  template <typename Job, typename Then>
  void Run(Job job, Then then) {
    Submit([job = std::move(job), then = std::move(then), completions = m_Completions]() mutable {
      auto result = std::make_shared<decltype(job())>(job());
      completions->Post([then = std::move(then), result]() mutable { then(std::move(*result)); });
    });
  }
  // A job without a result; `then` (optional) runs on the owner's thread afterwards.
  template <typename Job>
  void RunThen(Job job, std::function<void()> then) {
    Submit([job = std::move(job), then = std::move(then), completions = m_Completions]() mutable {
      job();
      if (then) completions->Post(std::move(then));
    });
  }

  // Jobs given and not finished yet.
  virtual std::size_t BusyCount() const = 0;

 protected:
  virtual void Submit(std::function<void()> task) = 0;

 private:
  std::shared_ptr<CompletionQueue> m_Completions;
};

// The product's worker: one thread of its own, named for the log, started on first use. A thread
// that has had no job for `idleLife` ends, and the next job starts a new one: a worker that is
// used once an hour holds no thread (and no stack) in between.
class ThreadWorker final : public Worker {
 public:
  static constexpr std::chrono::milliseconds kDefaultIdleLife{10000};

  ThreadWorker(std::shared_ptr<CompletionQueue> completions, std::string name,
               std::chrono::milliseconds idleLife = kDefaultIdleLife);
  // Lets the job under way finish for up to `stopWaitMs`, drops the rest; a job that is still
  // running then is left to end by itself (it holds only its own values).
  ~ThreadWorker() override;

  std::size_t BusyCount() const override;
  // Waits until every job given so far has finished, at most `timeoutMs`; true when idle.
  bool WaitIdle(unsigned timeoutMs) const;
  // Whether the worker holds a thread now (tests).
  bool HasThread() const;

  static constexpr unsigned kStopWaitMs = 2000;

 protected:
  void Submit(std::function<void()> task) override;

 private:
  struct Shared;
  static void Loop(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> m_Shared;
  std::mutex m_ThreadLock;  // m_Thread: Submit may be called from any thread
  std::thread m_Thread;
};

// Tests: a job runs at once on the calling thread; its completion still waits in the queue until
// the owner runs it, as with a real worker.
class ImmediateWorker final : public Worker {
 public:
  using Worker::Worker;
  std::size_t BusyCount() const override { return 0; }

 protected:
  void Submit(std::function<void()> task) override { task(); }
};

}  // namespace kv
