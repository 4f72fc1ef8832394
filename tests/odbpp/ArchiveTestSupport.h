#pragma once
// Archives for the extraction tests: the hostile and named archives that
// tests/data/odbpp/make_archives.py writes with Python's tarfile and
// zipfile, small ODB++ jobs to pack, shell runs of the reference packers,
// and the names of a tree.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// A shell command line; true when it ended with 0 (its output dropped).
inline bool Shell(const std::string& command) {
    return RunCommand("(" + command + ") >/dev/null 2>&1; echo $?").output == "0\n";
}

// The archives of make_archives.py, written once per test program into a
// folder that is removed when the program ends; empty when Python failed.
inline const fs::path& GeneratedArchives() {
    struct Folder {
        fs::path path;
        Folder() {
            char pattern[] = "/tmp/mivra-archives-XXXXXX";
            if (!mkdtemp(pattern)) return;
            path = pattern;
            if (!Shell("python3 " + Quoted(TestDataPath("odbpp/make_archives.py")) + " " + Quoted(path))) path.clear();
        }
        ~Folder() {
            std::error_code error;
            if (!path.empty()) fs::remove_all(path, error);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The least of a job the root search accepts: a step with a layer.
inline void WriteMinimalJob(const fs::path& root, const std::string& marker = "job") {
    WriteText(root / "steps" / "pcb" / "layers" / "top" / "features", "UNITS=MM\n# " + marker + "\n");
    WriteText(root / "matrix" / "matrix", "STEP {\n    COL=1\n    NAME=PCB\n}\n");
}

// The folder, emptied or made.
inline fs::path FreshFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The names below a folder, relative, sorted; folders end with '/'.
inline std::vector<std::string> TreeNames(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mivra::test
