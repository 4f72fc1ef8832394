// The inventory (written, then read back by iconv and by the reader; the
// reader's refusals) and the add-in payload's assembly and health.

#include <gtest/gtest.h>

#include "setup/fusion/AddInPayload.h"
#include "setup/fusion/FusionSetupFiles.h"
#include "tests/fusion_setup/FusionSetupFixture.h"

namespace fusion_setup_test {

// Calls the inventory and payload functions directly, on folders made fresh for the test. The
// inventory tests write Installation.ini below a local folder and read it back, or feed the reader
// prepared files. The payload tests build an add-in with ApplyPayload, judge it with
// IsAddInHealthy, and repeat this over a snapshot made by CopyAddInTree. Only the link test also
// starts the built program, to show that an unsafe package stops an install.
TEST(FusionInventory, RoundTripThroughIconv) {
    mivra::test::TestEnvironment env;
    const std::string local = (env.root() / "local").string();
    // The two bytes C3 BC are one letter in UTF-8, so a writer that merely widened bytes would
    // fail the round trip. The escape ends at the "s" because that is no hex digit; a letter from
    // a to f there would be taken into it.
    const std::vector<fusion_setup::Installation> list = {{"/opt/F\xC3\xBCsion/Fusion360.exe", "/home/u/.config"},
                                                          {"/p/bin/Fusion360.exe", "/p/PortableData/Roaming"}};
    ASSERT_TRUE(fusion_setup::WriteInventory(local, list));
    const fs::path path = fusion_setup::InventoryPath(local);
    const std::string bytes = mivra::test::ReadFileBytes(path);
    // The little-endian byte order mark. iconv reads the byte order from it and drops it, which is
    // why the expected text starts at "[Fusion]".
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const mivra::test::CommandResult text = mivra::test::RunCommand("iconv -f UTF-16 -t UTF-8 " + Quote(path.string()));
    EXPECT_EQ(text.output,
              "[Fusion]\r\nCount=2\r\nExecutable0=/opt/F\xC3\xBCsion/Fusion360.exe\r\nAppData0=/home/u/.config\r\n"
              "Executable1=/p/bin/Fusion360.exe\r\nAppData1=/p/PortableData/Roaming\r\n");
    std::vector<fusion_setup::Installation> read;
    std::string error;
    ASSERT_TRUE(fusion_setup::ReadInventory(local, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].Executable, list[i].Executable);
        EXPECT_EQ(read[i].AppData, list[i].AppData);
    }
    // 129 entries are refused and leave the file as it was.
    EXPECT_FALSE(fusion_setup::WriteInventory(local, std::vector<fusion_setup::Installation>(129, list[0])));
    EXPECT_EQ(mivra::test::ReadFileBytes(path), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left";
}

TEST(FusionInventory, ReaderRefusals) {
    struct Case {
        std::vector<std::string> lines;
        const char* error;  // "" for success
        size_t count;
    };
    // A count of 0 is a valid empty list, but a missing count, 129 or trailing characters as in
    // "2x" are refused. With Count=2 and no AppData1 the complete first entry is dropped as well,
    // so a caller gets no partial list. The last row shows that section and key names match in any
    // case.
    const std::vector<Case> cases = {
        {{"[Fusion]", "Count=0"}, "", 0},
        {{"[Fusion]", "Count=129"}, "Invalid saved Fusion installation list.", 0},
        {{"[Fusion]", "Count=2x"}, "Invalid saved Fusion installation list.", 0},
        {{"[Fusion]"}, "Invalid saved Fusion installation list.", 0},
        {{"[Fusion]", "Count=2", "Executable0=/a/Fusion360.exe", "AppData0=/a", "Executable1=/b/Fusion360.exe"},
         "Incomplete saved Fusion installation list.", 0},
        {{"[Fusion]", "Count=1", "Executable0=//server/share/Fusion360.exe", "AppData0=relative/path"},
         "Incomplete saved Fusion installation list.", 0},
        {{"[fusion]", "count=1", "executable0=/a/Fusion360.exe", "appdata0=/a/"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // A new environment for each row, so no inventory carries over from the row before.
        mivra::test::TestEnvironment env;
        const fs::path local = env.root() / "local";
        ASSERT_TRUE(fusion_fixtures::WriteUtf16Ini(local / "FusionOdbExport/Installation.ini", c.lines));
        std::vector<fusion_setup::Installation> list;
        std::string error;
        EXPECT_EQ(fusion_setup::ReadInventory(local.string(), list, error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(list.size(), c.count);
    }
    mivra::test::TestEnvironment env;
    std::vector<fusion_setup::Installation> list;
    std::string error;
    // A file that does not exist is success with no entries, unlike a file that exists without a
    // Count, which is refused above.
    EXPECT_TRUE(fusion_setup::ReadInventory((env.root() / "none").string(), list, error)) << "no inventory yet";
}

TEST(FusionPayload, StagingAndHealth) {
    FusionUser user;
    const fs::path staging = user.env.root() / "staging";
    // Writing a file and removing it leaves an empty folder in the package, to check that staging
    // creates folders that hold nothing.
    mivra::test::WriteFileInFolders(user.package / "AddIn/empty/.keep", "");
    fs::remove(user.package / "AddIn/empty/.keep");
    std::string error;
    ASSERT_TRUE(fusion_setup::ApplyPayload(user.package.string(), staging.string(), error)) << error;
    EXPECT_TRUE(fusion_setup::IsAddInHealthy(staging.string()));
    EXPECT_TRUE(fs::is_directory(staging / "empty"));
    EXPECT_FALSE(fs::exists(staging / "BFM_AddIn.ini"));
    uint64_t time = 0;
    mivra::platform::ReadLastWriteTime((staging / "save_policy.py").string(), time);
    EXPECT_EQ(time, kOldRelease) << "the manifest's time governs the copy";
    EXPECT_EQ(mivra::test::ReadFileBytes(staging / "install-state.ini"), "[Installation]\r\nVersion=0.1.8\r\n");

    // A snapshot of an add-in with an old state file keeps that file.
    const fs::path snapshot = user.env.root() / "snapshot";
    // 0.1.5 differs from the 0.1.8 that ApplyPayload wrote into the new staging folder above, so
    // the check after the second ApplyPayload can tell a kept state file from a rewritten one.
    mivra::test::WriteFileBytes(staging / "install-state.ini", "[Installation]\r\nVersion=0.1.5\r\n");
    ASSERT_TRUE(fusion_setup::CopyAddInTree(staging.string(), snapshot.string(), error,
                                            fusion_setup::CopyMode::Snapshot))
        << error;
    ASSERT_TRUE(fusion_setup::ApplyPayload(user.package.string(), snapshot.string(), error)) << error;
    EXPECT_EQ(mivra::test::ReadFileBytes(snapshot / "install-state.ini"), "[Installation]\r\nVersion=0.1.5\r\n");
    // The snapshot already holds save_policy.py, and a snapshot copy refuses to replace an
    // existing file. The error names the destination, not the source.
    EXPECT_FALSE(fusion_setup::SnapshotCopyFile((staging / "save_policy.py").string(),
                                                (snapshot / "save_policy.py").string(), error));
    EXPECT_EQ(error, "Cannot create snapshot file: " + (snapshot / "save_policy.py").string());

    // Losing a single payload file is enough to make the add-in unhealthy.
    fs::remove(snapshot / "save_policy.py");
    EXPECT_FALSE(fusion_setup::IsAddInHealthy(snapshot.string()));
}

// Links are the reparse points here: one inside the package's AddIn tree or
// on the way to a path makes it unsafe; a missing path is safe.
TEST(FusionPayload, LinksMakePathsUnsafe) {
    FusionUser user;
    EXPECT_TRUE(fusion_setup::IsSafeTree((user.package / "AddIn").string()));
    EXPECT_TRUE(fusion_setup::IsSafeTree((user.env.root() / "missing/deeper").string()));
    // The target lies inside the package itself, so it is the link that counts, not where it
    // leads.
    fs::create_directory_symlink(user.package / "Bin", user.package / "AddIn/linked");
    EXPECT_FALSE(fusion_setup::IsSafeTree((user.package / "AddIn").string()));
    // Neither this path nor the next exists; they differ only in the link among the parents. The
    // check must therefore look at the folders on the way even when the end is missing.
    EXPECT_FALSE(fusion_setup::HasNoReparsePoint((user.package / "AddIn/linked/missing").string()));
    EXPECT_TRUE(fusion_setup::HasNoReparsePoint((user.package / "AddIn/other/missing").string()));
    // Fusion must be found first, or the install would end with 5 before it looked at the payload.
    user.DeployedFusion();
    const mivra::test::CommandResult run = user.Run({"/install"});
    EXPECT_EQ(run.exitCode, 6);
    // rfind with position 0 matches only at the start, so the refusal has to be the first thing
    // printed.
    EXPECT_EQ(run.output.rfind("Missing or unsafe package payload.\n", 0), 0u) << run.output;
    EXPECT_FALSE(fs::exists(AddInOf(user.roam)));
}

}  // namespace fusion_setup_test
