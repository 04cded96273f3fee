#include <algorithm>
#include <vector>

#include "platform/parallel.h"
#include "platform/parallel/task_queue.h"
#include "platform/win_api.h"

namespace kvr {

namespace {

DWORD WINAPI DrainQueue(LPVOID queue) {
    static_cast<TaskQueue*>(queue)->Drain();
    return 0;
}

}  // namespace

int AvailableThreads() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return std::max(1, static_cast<int>(system.dwNumberOfProcessors));
}

void RunInParallel(int count, int threads, const std::function<void(int)>& task) {
    TaskQueue queue(count, task);
    std::vector<HANDLE> helpers;
    // Counts from 1 because the caller is a thread as well: 3 tasks with 8 threads allowed start 2
    // helpers.
    for (int t = 1; t < std::min(count, threads); ++t) {
        const HANDLE helper = CreateThread(nullptr, 0, DrainQueue, &queue, 0, nullptr);
        if (helper == nullptr) break;  // the threads started so far and this one share the rest
        helpers.push_back(helper);
    }
    queue.Drain();
    for (HANDLE helper : helpers) {
        // The helper's argument points into this stack frame, so it must have ended before the
        // return.
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
}

void Gate::Open() {
    open_.store(true, std::memory_order_release);
}

// The toolchain's atomics cannot sleep, and an event could fail to be made: the waiter gives
// its time away until the gate opens.
void Gate::Wait() {
    while (!open_.load(std::memory_order_acquire)) SwitchToThread();
}

}  // namespace kvr
