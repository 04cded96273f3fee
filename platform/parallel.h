// Work spread over threads, the one service of the kind the codec needs: std::thread where the
// compiler offers it, the system's own threads on 32-bit Windows, whose toolchain has none.
#pragma once

#include <atomic>
#include <functional>

namespace kvr {

// The processors the system offers this process, at least 1.
int AvailableThreads();

// Runs task(0) .. task(count - 1) on up to `threads` threads at once, the caller's among them,
// and returns when every task is done. Where no further thread can be started, the caller runs
// the rest itself. The tasks must not throw.
void RunInParallel(int count, int threads, const std::function<void(int)>& task);

// Opened once by the task that makes what others need, waited at by those: what was written
// before the opening is seen after the wait. A task of RunInParallel may wait at a gate that
// only an earlier task opens, since tasks start in turn: one that never waits is always running.
class Gate {
  public:
    void Open();
    void Wait();
    // Whether Wait would return at once, for a task that has other work while it waits.
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> open_{false};
};

}  // namespace kvr
