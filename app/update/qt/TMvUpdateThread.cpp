#include "app/update/qt/TMvUpdateThread.h"

#include "app/update/TMvUpdateChecker.h"

TMvUpdateThread::TMvUpdateThread(TMvUpdateChecker* checker) : checker_(checker) {}

TMvUpdateThread::~TMvUpdateThread() {
    WaitFor();
}

void TMvUpdateThread::SetOnTerminate(std::function<void(TMvUpdateThread*)> onTerminate) {
    std::lock_guard<std::mutex> hold(eventLock_);
    onTerminate_ = std::move(onTerminate);
}

void TMvUpdateThread::Resume() {
    if (!thread_.joinable())
        thread_ = std::thread([this] {
            Execute();
            std::lock_guard<std::mutex> hold(eventLock_);
            if (onTerminate_) onTerminate_(this);
        });
}

void TMvUpdateThread::Terminate() {
    terminated_ = true;
}

bool TMvUpdateThread::Terminated() const {
    return terminated_;
}

void TMvUpdateThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TMvUpdateThread::Execute() {
    // A check asked to stop before it began is recorded as cancelled, so
    // that no earlier result is shown as the answer to this one.
    if (Terminated())
        checker_->RecordCancelled();
    else
        checker_->Run();
}
