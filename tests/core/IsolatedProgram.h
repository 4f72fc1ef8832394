#pragma once
// A private installation for one test: the test environment's folders, a
// program folder of its own that GetProgramPath reports, and every folder and
// settings decision of the run forgotten before and after.

#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/SingleInstance.h"
#include "app/core/UniqueNames.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

class IsolatedProgram {
public:
    IsolatedProgram() : programFolder_(env_.root() / "program") {
        std::filesystem::create_directories(programFolder_);
        SetProgramFolderForTesting(programFolder_.string());
        ForgetDecisions();
    }
    ~IsolatedProgram() {
        ForgetDecisions();
        SetProgramFolderForTesting("");
    }

    TestEnvironment& env() { return env_; }
    const std::filesystem::path& programFolder() const { return programFolder_; }
    // The per-user data folder for a user without a folder of their own.
    std::filesystem::path userDataFolder() const { return env_.dataHome() / "Mivra VRKE" / "All Users"; }

    static void ForgetDecisions() {
        ResetIniPathForTesting();
        ResetDataFoldersForTesting();
        ResetProgramFilesAnswerForTesting();
        ResetUacModeForTesting();
        ResetSingleInstanceForTesting();
        ResetUniqueIdForTesting();
    }

private:
    TestEnvironment env_;
    std::filesystem::path programFolder_;
};

}  // namespace mivra::test
