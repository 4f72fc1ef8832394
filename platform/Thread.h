#pragma once
// Threads of the program.  Each gets a stack of at least 1 MiB (a stack size
// chosen for 32-bit code is too small for 64-bit frames) and sets up its
// floating point (SetUpFloatingPoint) before its body runs.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace mivra::platform {

constexpr size_t kMinThreadStackBytes = size_t{1} << 20;
constexpr const char* kEndingThreadName = "mivra-ending";

// A joinable thread.  The destructor joins a thread that was started and not
// yet joined, so a Thread never outlives its body unnoticed.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body; stackBytes below the minimum are raised to it.  False when
    // this object already runs a thread or the system refuses one.
    bool Start(std::function<void()> body, size_t stackBytes = 0);
    bool Joinable() const { return started_; }
    void Join();

private:
    pthread_t handle_{};
    bool started_ = false;
};

// Starts body on a thread that nobody joins; false when it could not start.
bool StartDetachedThread(std::function<void()> body, size_t stackBytes = 0);

// Names the calling thread kEndingThreadName: a worker that gives its slot back
// and has nothing left to do but end.  A listing of the process's threads
// (top -H, /proc/<pid>/task/*/comm) then tells it from the threads that
// compute, however long the system takes to retire it.
void MarkThreadEnding();

}  // namespace mivra::platform
