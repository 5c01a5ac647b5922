#pragma once
// A worker whose jobs the test runs by hand. While `hold` is clear it behaves like
// kv::ImmediateWorker (a job runs at once on the calling thread); while it is set, jobs wait in
// order until RunHeld. Either way the job's completion waits in the CompletionQueue until the
// owner runs it, as with the product's worker.

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

#include "Core/Threads/Worker.h"

namespace hwtest {

class ManualWorker final : public kv::Worker {
 public:
  using Worker::Worker;

  bool hold = false;

  std::size_t BusyCount() const override { return m_Held.size(); }
  // Runs up to `count` waiting jobs, oldest first; returns how many ran.
  std::size_t RunHeld(std::size_t count = std::numeric_limits<std::size_t>::max()) {
    std::size_t ran = 0;
    while (ran < count && !m_Held.empty()) {
      std::function<void()> task = std::move(m_Held.front());
      m_Held.pop_front();
      task();
      ++ran;
    }
    return ran;
  }
  // Jobs given so far (run or waiting).
  std::size_t Submitted() const { return m_Submitted; }

 protected:
  void Submit(std::function<void()> task) override {
    ++m_Submitted;
    if (hold) {
      m_Held.push_back(std::move(task));
    } else {
      task();
    }
  }

 private:
  std::deque<std::function<void()>> m_Held;
  std::size_t m_Submitted = 0;
};

}  // namespace hwtest
