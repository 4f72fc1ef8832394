/*
 * Supplies time either from the system or from a simulated counter. The virtual clock keeps its
 * time, participant count and wake-up list under one mutex. A sleeper enters its wake-up and waits
 * on its own condition variable; whichever sleep or detach leaves no participant awake moves time
 * in AdvanceLocked and signals those due.
 */
#include "app/core/Clock.h"

#include <time.h>

#include <cerrno>
#include <map>
#include <thread>

#include "app/core/ProgramClock.h"
#include "platform/SystemTicks.h"

uint32_t RealClock::TickCountMs() {
    return mivra::platform::SystemTickCount();
}

uint32_t RealClock::Ticks2ms() {
    return GetTicks2ms();
}

void RealClock::SleepMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the rest of the time in remaining, so the loop sleeps
    // only that rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

namespace {

// How often the calling thread has attached itself to each virtual clock.
thread_local std::map<const VirtualClock*, int> attachments;

bool AttachedTo(const VirtualClock* clock) {
    auto found = attachments.find(clock);
    return found != attachments.end() && found->second > 0;
}

}  // namespace

uint64_t VirtualClock::NowMs() {
    std::lock_guard<std::mutex> guard(mutex_);
    return nowMs_;
}

uint32_t VirtualClock::TickCountMs() {
    return static_cast<uint32_t>(NowMs());
}

uint32_t VirtualClock::Ticks2ms() {
    // Halving before narrowing keeps the full range: at 2^32 ms this gives 2^31, where halving the
    // wrapped tick count would give 0.
    return static_cast<uint32_t>(NowMs() / 2);
}

void VirtualClock::Attach() {
    if (attachments[this]++ > 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    ++participants_;
}

void VirtualClock::Detach() {
    auto found = attachments.find(this);
    if (found == attachments.end() || found->second == 0) return;
    if (--found->second > 0) return;
    attachments.erase(found);
    std::lock_guard<std::mutex> guard(mutex_);
    --participants_;
    // The leaving thread may have been the last one awake, so the sleepers would wait forever
    // without this.
    AdvanceLocked();
}

void VirtualClock::SleepMs(uint32_t ms) {
    if (ms == 0) return;
    // An attached thread is already counted; counting it twice would hold time still.
    const bool visiting = !AttachedTo(this);
    std::unique_lock<std::mutex> lock(mutex_);
    if (visiting) ++participants_;
    const uint64_t wake = nowMs_ + ms;
    std::condition_variable due;
    auto entry = wakeUps_.emplace(wake, &due);
    AdvanceLocked();
    due.wait(lock, [&] { return nowMs_ >= wake; });
    wakeUps_.erase(entry);
    if (visiting) --participants_;
    AdvanceLocked();
}

void VirtualClock::AdvanceLocked() {
    // A sleeper that is woken but not yet gone holds a wake-up at or before
    // now, so time cannot run past a thread that has still to act.
    if (wakeUps_.empty() || static_cast<int>(wakeUps_.size()) < participants_) return;
    const uint64_t earliest = wakeUps_.begin()->first;
    if (earliest <= nowMs_) return;
    nowMs_ = earliest;
    for (auto due = wakeUps_.begin(); due != wakeUps_.end() && due->first == earliest; ++due) due->second->notify_one();
}
