#pragma once
// Applying a plan to CADSTAR's two keys one value at a time: the whole state
// checked before the first write, each value checked again just before its
// write and read back after it, the result validated as a whole; on any
// failure every touched value is put back in reverse order, unless somebody
// else changed it since.  The commit reaches the keys only through the
// caller's reader, writer and guard.

#include <functional>
#include <string>

#include "setup/cadstar/UserTools.h"

namespace cadstar {

using ScopeReader = std::function<ValueSnapshot(const std::string& scope)>;
using ScopeWriter = std::function<void(const std::string& scope, const std::u16string& name, const OptionalValue&)>;
using WriteGuard = std::function<void()>;

struct NativeChange {
    std::string Scope;
    std::u16string Name;
    OptionalValue Old;
    OptionalValue New;
};

// The number of values written; throws with the restore's outcome appended.
int CommitNativeChange(const NativePlan& plan, const ScopeReader& reader, const ScopeWriter& writer,
                       const WriteGuard& guard);

}  // namespace cadstar
