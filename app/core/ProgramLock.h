#pragma once
// A program-wide lock that the utilities start creates and the utilities stop
// deletes.  Outside that span entering and leaving do nothing: only the GUI
// thread runs then.  Re-entrant on one thread.

#include "platform/CriticalSection.h"

class ProgramLock {
public:
    void Init() { section_.Create(); }
    void Delete() { section_.Delete(); }
    bool Exists() const { return section_.Exists(); }
    // Entry counts per thread are kept by the recursive mutex itself.
    void Enter() { section_.Enter(); }
    void Leave() { section_.Leave(section_.Exists()); }

private:
    mivra::platform::CriticalSection section_;
};
