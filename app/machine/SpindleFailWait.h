#pragma once
// The run thread's wait for the operator after a spindle failure.  The
// thread sets the wait code, asks the main window (UM_SPINDLE_FAIL) and
// sleeps until the window stores the answer and clears the code, or until
// the run is stopped.  Code kFatal means the spindle cannot go on: the
// operator is only told and the answer is always "stop".

#include <atomic>
#include <cstdint>
#include <functional>

class SpindleFailWait {
public:
    static constexpr int32_t kFatal = 5;

    // Run thread: true when the operator confirmed that the run goes on.
    // `ask` posts the question once; `stopped` ends the wait early (false).
    bool Wait(int32_t code, const std::function<void()>& ask, const std::function<bool()>& stopped);
    // The code the run thread waits under; 0 while none waits.
    int32_t Code() const { return code_.load(); }
    // GUI thread: the operator's answer; the code is cleared.
    void Answer(bool goOn);

private:
    std::atomic<int32_t> code_{0};
    std::atomic<bool> answer_{false};
};

// The program's one wait (the run thread and the main window share it).
SpindleFailWait& RunSpindleFailWait();
