/*
 * Helper threads and the caller drain one shared queue of tasks; gates order the tasks among
 * themselves through an atomic flag.
 */
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/parallel.h"
#include "platform/parallel/task_queue.h"

namespace kvr {

int AvailableThreads() {
    // The standard lets hardware_concurrency return 0 when the number is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void RunInParallel(int count, int threads, const std::function<void(int)>& task) {
    TaskQueue queue(count, task);
    std::vector<std::thread> helpers;
    // Counts from 1 because the caller is a thread too: 3 tasks and 8 threads start 2 helpers.
    for (int t = 1; t < std::min(count, threads); ++t) {
        try {
            helpers.emplace_back([&queue] { queue.Drain(); });
        } catch (const std::system_error&) {
            break;  // the threads started so far and this one share the rest
        }
    }
    queue.Drain();
    // The helpers use `queue` on this stack frame, so all must end before it goes.
    for (std::thread& helper : helpers) helper.join();
}

void Gate::Open() {
    open_.store(true, std::memory_order_release);
    open_.notify_all();
}

void Gate::Wait() {
    open_.wait(false, std::memory_order_acquire);
}

}  // namespace kvr
