#pragma once
// KiCad 9.0.2 in a prefix of its own below a test's folder, with kicad-cli
// telling its release, and the test's environment pointed at it.

#include <filesystem>

#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fake_kicad_nine {

inline void Install(mivra::test::TestEnvironment& env) {
    namespace fs = std::filesystem;
    const fs::path prefix = env.root() / "kicad9";
    mivra::test::WriteFileInFolders(prefix / "bin/pcbnew", "");
    mivra::test::WriteFileBytes(prefix / "bin/kicad-cli", "#!/bin/sh\n[ \"$1\" = version ] && echo 9.0.2\n");
    fs::permissions(prefix / "bin/kicad-cli", fs::perms::owner_all);
    env.SetVariable("MIVRA_PROGRAM_FILES_DIR", (env.root() / "programs").string());
    env.SetVariable("MIVRA_KICAD_PREFIXES", prefix.string());
}

}  // namespace fake_kicad_nine
