#pragma once
// The run lock of FusionExportSetup: one run at a time per user, waited for
// up to 30 s.  It is the named mutex "Torvane_Fusion_Bridge_Setup_Profiles"
// (a flock'd lock file); while held, the file carries "busy <pid>".  A taker
// that finds that stamp learns that the previous holder ended without
// releasing the lock (the "abandoned" state): the taker gives up once, as a
// Windows mutex reports abandonment once, but holds the lock until it
// releases it, so that it can put back what the killed holder left.

#include <string>

#include "platform/NamedMutex.h"

namespace fusion_setup {

inline constexpr const char* kRunLockName = "Torvane_Fusion_Bridge_Setup_Profiles";
inline constexpr int kRunLockWaitMs = 30000;

class RunLock {
public:
    ~RunLock();
    // True when this run holds the lock; false after the wait, on an
    // abandoned lock (then Abandoned() and held until Release), or when no
    // lock file can be made.
    bool Take(int waitMs = kRunLockWaitMs);
    bool Abandoned() const { return abandoned_; }
    void Release();

private:
    void Stamp(const std::string& text);
    mivra::platform::NamedMutex mutex_;
    bool abandoned_ = false;
};

// The wait: kRunLockWaitMs, or $MIVRA_TEST_SETUP_LOCK_WAIT_MS in tests.
int RunLockWaitMs();

}  // namespace fusion_setup
