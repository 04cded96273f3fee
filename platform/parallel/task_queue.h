// The tasks of one RunInParallel call, taken in turn by whichever thread is free.
#pragma once

#include <atomic>
#include <functional>

namespace kvr {

class TaskQueue {
  public:
    TaskQueue(int count, const std::function<void(int)>& task) : count_(count), task_(task) {}

    // Runs tasks until none is left.
    void Drain() {
        for (int next = next_++; next < count_; next = next_++) task_(next);
    }

  private:
    const int count_;
    const std::function<void(int)>& task_;
    std::atomic<int> next_{0};
};

}  // namespace kvr
