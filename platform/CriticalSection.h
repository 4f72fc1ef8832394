#pragma once
// A program-wide lock that can be switched on and off.  While it does not
// exist (before start-up creates it, after shut-down deletes it) entering and
// leaving do nothing: only one thread runs then.  Re-entrant on one thread.

#include <atomic>
#include <mutex>

namespace mivra::platform {

class CriticalSection {
public:
    void Create() { exists_.store(true, std::memory_order_release); }
    void Delete() { exists_.store(false, std::memory_order_release); }
    bool Exists() const { return exists_.load(std::memory_order_acquire); }

    // Returns whether the lock was taken, so that Leave matches Enter even
    // when the lock is created or deleted in between.
    bool Enter() {
        if (!Exists()) return false;
        mutex_.lock();
        return true;
    }
    void Leave(bool entered) {
        if (entered) mutex_.unlock();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<bool> exists_{false};
};

// Scope guard for a CriticalSection.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section), entered_(section.Enter()) {}
    ~CriticalSectionGuard() { section_.Leave(entered_); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
    bool entered_;
};

}  // namespace mivra::platform
