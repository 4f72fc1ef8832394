/*
 * Starts pthreads with a page-rounded stack and the floating-point setup done first. Joinable and
 * detached starts share Launch, which passes the body through the heap to RunBody; Thread keeps
 * the handle for its one join.
 */
#include "platform/Thread.h"

#include <unistd.h>

#include <memory>

#include "platform/FloatingPoint.h"

namespace mivra::platform {

namespace {

void* RunBody(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    SetUpFloatingPoint();
    (*body)();
    return nullptr;
}

// With 4096-byte pages, a request of 1,048,577 bytes becomes 1,052,672, and 0 becomes 1 MiB.
size_t StackSizeFor(size_t requested) {
    size_t size = requested < kMinThreadStackBytes ? kMinThreadStackBytes : requested;
    long page = sysconf(_SC_PAGESIZE);
    size_t pageBytes = page > 0 ? static_cast<size_t>(page) : 4096;
    return (size + pageBytes - 1) / pageBytes * pageBytes;
}

bool Launch(std::function<void()> body, size_t stackBytes, bool detached, pthread_t* handle) {
    // Calling an empty function would throw on the new thread, so it is refused here.
    if (!body) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ok =
        pthread_attr_setstacksize(&attributes, StackSizeFor(stackBytes)) == 0 &&
        pthread_attr_setdetachstate(&attributes, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
    if (ok) {
        auto* owned = new std::function<void()>(std::move(body));
        ok = pthread_create(handle, &attributes, RunBody, owned) == 0;
        // RunBody takes ownership only if the thread starts; otherwise the body is freed here.
        if (!ok) delete owned;
    }
    pthread_attr_destroy(&attributes);
    return ok;
}

}  // namespace

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::function<void()> body, size_t stackBytes) {
    if (started_) return false;
    started_ = Launch(std::move(body), stackBytes, false, &handle_);
    return started_;
}

void Thread::Join() {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

bool StartDetachedThread(std::function<void()> body, size_t stackBytes) {
    pthread_t handle;
    return Launch(std::move(body), stackBytes, true, &handle);
}

void MarkThreadEnding() {
    // Linux allows 15 characters and a NUL in a thread name, so kEndingThreadName must stay that
    // short.
    pthread_setname_np(pthread_self(), kEndingThreadName);
}

}  // namespace mivra::platform
