#pragma once
// The worker thread of one update check: runs the checker's Run, touching
// nothing else.  Created suspended; Resume starts it.  At its end it calls
// its end event on the worker thread, under a lock that SetOnTerminate also
// takes, so that the owner can clear the event before it goes away.  The
// destructor waits for the thread to end.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class TMvUpdateChecker;

class TMvUpdateThread {
public:
    explicit TMvUpdateThread(TMvUpdateChecker* checker);
    ~TMvUpdateThread();
    TMvUpdateThread(const TMvUpdateThread&) = delete;
    TMvUpdateThread& operator=(const TMvUpdateThread&) = delete;

    void SetOnTerminate(std::function<void(TMvUpdateThread*)> onTerminate);
    void Resume();
    // Asks the thread to skip the check when it has not begun it yet.
    void Terminate();
    bool Terminated() const;
    void WaitFor();

private:
    void Execute();

    TMvUpdateChecker* checker_;  // not owned
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::mutex eventLock_;
    std::function<void(TMvUpdateThread*)> onTerminate_;
};
