#pragma once
// The fixture of the benchmark case that runs.  Google Benchmark calls a
// case's function several times while it settles the iteration count, so the
// fixture is held from one call of a case to the next, and freed (its memory
// given back to the system) as soon as another case makes its own: the
// fixtures of two cases never share the process's memory.  Making a fixture
// resets the peak memory (bench/PeakMemory.h), so that PeakMemoryMiB() after
// a call is the peak of that case (with what the process kept resident).

#include <malloc.h>

#include <memory>
#include <string>

#include "bench/PeakMemory.h"

namespace bench {

struct HeldCaseFixture {
    std::string caseName;
    std::shared_ptr<void> fixture;
};

inline HeldCaseFixture& HeldFixture() {
    static HeldCaseFixture held;
    return held;
}

// What a case does with the memory the case before it freed: give it back to
// the system, so that the case's peak is its own; or keep it, for a case of a
// growing series, whose timing then finds the heap as the smaller case
// before it left it.
enum class FreedMemory { kGiveBack, kKeep };

// Frees the held fixture and resets the peak memory.
inline void ReleaseCaseFixture(FreedMemory freed = FreedMemory::kGiveBack) {
    HeldFixture() = {};
    if (freed == FreedMemory::kGiveBack) malloc_trim(0);
    ResetPeakMemory();
}

// The fixture of case `caseName`: the one held when the last call was for the
// same case, else the one make() returns (a std::shared_ptr<T>; null when it
// cannot be made, and null again on the case's later calls).
template <typename T, typename Make>
T* CaseFixture(const std::string& caseName, Make&& make, FreedMemory freed = FreedMemory::kGiveBack) {
    HeldCaseFixture& held = HeldFixture();
    if (held.caseName != caseName) {
        ReleaseCaseFixture(freed);
        held.fixture = make();
        held.caseName = caseName;
    }
    return static_cast<T*>(held.fixture.get());
}

}  // namespace bench
