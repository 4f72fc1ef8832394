#pragma once
// Where a fuzz target keeps its files: $TMPDIR (tests/fuzz/run.sh gives
// each target a folder of its own and removes it when the target has
// ended, however it ended), else /tmp.

#include <cstdlib>
#include <string>

namespace mivra::fuzz {

// "<folder>/<name>-XXXXXX", for mkdtemp.
inline std::string TempPattern(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder == '/' ? folder : "/tmp") + "/" + name + "-XXXXXX";
}

}  // namespace mivra::fuzz
