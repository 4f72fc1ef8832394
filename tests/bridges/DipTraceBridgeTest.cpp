// The DipTrace bridge installer: safe paths, detection, the supported build,
// the install/update/removal transaction with its rollback, and the
// operation through bridge_installer_cli (the same entry points Mivra calls).
// Installed digests are compared with sha256sum's, receipts and ownership
// records are decoded by iconv, and whole trees are compared byte by byte.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/DipTraceBridge.h"
#include "app/bridges/InstallerRoutines.h"
#include "bridgecommon/BfmManifest.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/ChildProcess.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/KillSweep.h"
#include "tests/bridges/WindowsProgramFixture.h"
#include "tests/cadstar/PeFixture.h"

namespace diptrace_bridge_test {

namespace fs = std::filesystem;
using installer_fixtures::DecodeUtf16Ini;
using installer_fixtures::Quoted;
using installer_fixtures::ReadFile;
using installer_fixtures::ReferenceDigest;
using installer_fixtures::WriteFile;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;
using torvane::installer::InstallerFlavour;

// The three times matter by their order: kOldTime lies before the fixture's package and
// kNewerPackageTime after it. A test that wants an update to be due stamps the second package with
// the newest one.
constexpr uint64_t kOldTime = 133000000000000000ULL;
constexpr uint64_t kPackageTime = 133100000000000000ULL;
constexpr uint64_t kNewerPackageTime = 133200000000000000ULL;
// Shared by the fixture, which writes it in the 64-bit registry view, and by the detection test,
// which writes it again in the 32-bit view.
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DipTrace";

// Every entry below a folder: "D" for a folder, the bytes of a file.
std::map<std::string, std::string> TreeSnapshot(const fs::path& root) {
    // Keys are paths relative to the root. An absent root and an empty folder both give an empty
    // map, so a test that cares about the difference has to check existence itself.
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        // The "F" prefix keeps a file whose content is the letter D apart from a folder. File
        // times are not part of the snapshot, so two equal snapshots mean equal names and bytes,
        // not equal times.
        tree[name] = entry.is_directory() ? std::string("D") : "F" + ReadFile(entry.path());
    }
    return tree;
}

// Lists the direct children of a folder. A missing folder gives an empty list, so callers can
// check the count without testing for existence first.
std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> list;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) list.push_back(entry.path());
    // directory_iterator promises no order. Callers index the result and take back() as the latest
    // backup, which relies on backup folder names sorting in the order they were made.
    std::sort(list.begin(), list.end());
    return list;
}

// A DipTrace installation with the Linux stand-in of Pcb.exe, its uninstall
// entry, Mivra's package folder with a manifest, and the user's folders.
class DipTraceFixture : public installer_fixtures::InstallerFixture {
public:
    // The base class constructor has already run and supplies root() and programFolder(). This one
    // adds a detectable installation and a complete package but leaves the plug-in folder absent,
    // so the first transaction of a test is a first install.
    DipTraceFixture() {
        installer_fixtures::CopyProgram(DIPTRACE_PCB_STANDIN_PATH, installation() / "Pcb.exe");
        // The folder is stored plain, without quotes or a trailing separator. The detection test
        // adds other spellings of the same folder and expects them to collapse into this one.
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Registry64,
                                          "InstallLocation", mivra::platform::RegistryText(installation().string()));
        WritePackage("program v1\n", "<settings v=\"1\"/>\n", kPackageTime);
    }

    fs::path installation() const { return root() / "DipTrace"; }
    // The install target. Removal is expected to delete this folder itself, so several tests check
    // that the path no longer exists rather than that it is empty.
    fs::path plugin() const { return installation() / "Plugins/Pcb/DipTraceOdbExport"; }
    fs::path package() const { return programFolder() / "Lonvexes/DipTrace"; }
    // Asks the installer's own function instead of building the path here, so the fixture looks
    // where the operation really writes.
    fs::path userFolder() const { return torvane::diptrace::UserBridgeFolder(); }
    // Handed to RunTransaction directly, while RunOperation and the command line program work the
    // folder out themselves. The name must match theirs, or LastReceipt would find nothing after
    // an operation.
    fs::path backupRoot() const { return userFolder() / "InstallBackups"; }

    // Replaces the whole package, so a test calls it again to play a newer release. Both files get
    // the same time; a test that wants them to differ must change one afterwards and write the
    // manifest again.
    void WritePackage(const std::string& program, const std::string& settings, uint64_t time) {
        fs::remove_all(package());
        WriteFile(package() / "DipTraceOdbExport.exe", program, time);
        WriteFile(package() / "settings.xml", settings, time);
        std::string message;
        // The manifest comes last because it is made from the files in the folder. A failed ASSERT
        // returns from this function only: the test is marked as failed, but its caller carries
        // on.
        ASSERT_TRUE(bridge_files::WriteManifest(package().string(), message)) << message;
    }

    // Runs the bare transaction with explicit paths: false installs or updates, true removes. It
    // lacks the preparation that RunOperation does; for example, a staged file left in the plug-in
    // folder is refused here but settled there.
    bool Transaction(bool remove, std::string& error) {
        return torvane::diptrace::RunTransaction(package().string(), plugin().string(), backupRoot().string(), remove,
                                                 error);
    }

    // The one backup folder's receipt, decoded.
    std::map<std::string, std::string> LastReceipt() const {
        std::vector<fs::path> folders = Entries(backupRoot());
        // Without a backup the map is empty, so a lookup such as ["Result"] yields an empty string
        // and the expectation fails with a readable message instead of reading past the end of the
        // list.
        if (folders.empty()) return {};
        return DecodeUtf16Ini(folders.back() / "receipt.ini");
    }
};

// Runs one table of paths through both installer flavours, then checks that EnsureFolder keeps to
// the same rules when it creates folders.
TEST(DipTraceInstallerRoutines, SafePathsForBothFlavours) {
    mivra::test::TestEnvironment env;
    fs::create_directories(env.root() / "real");
    // A link to a real, existing folder, so the refusals further down can only come from the link
    // and not from a missing target.
    fs::create_directory_symlink(env.root() / "real", env.root() / "link");
    struct Case {
        std::string path;
        bool dipTrace;
        bool pads;
    };
    // The length limit is 240 characters: "/" plus 239 letters passes, and one letter more fails.
    // Two dots in a row are refused even inside a file name. A colon is where the flavours differ,
    // accepted by DipTrace and refused by Pads. Parts that do not exist yet are fine below a real
    // folder but not below a link.
    const Case cases[] = {
        {"/", true, true},
        {"/opt/a/../b", false, false},
        {"/opt/report..txt", false, false},
        {"relative/path", false, false},
        {"", false, false},
        {"/" + std::string(239, 'a'), true, true},
        {"/" + std::string(240, 'a'), false, false},
        {"/home/me/file.txt:stream", true, false},
        {(env.root() / "real/not-yet/deeper").string(), true, true},
        {(env.root() / "link").string(), false, false},
        {(env.root() / "link/not-yet/deeper").string(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torvane::installer::IsSafeLocalPath(c.path, InstallerFlavour::DipTrace), c.dipTrace) << c.path;
        EXPECT_EQ(torvane::installer::IsSafeLocalPath(c.path, InstallerFlavour::Pads), c.pads) << c.path;
    }
    WriteFile(env.root() / "file", "x");
    // An existing file in the place of the folder is a failure, not something to be replaced.
    EXPECT_FALSE(torvane::installer::EnsureFolder((env.root() / "file").string(), InstallerFlavour::DipTrace));
    // None of a, b and c exists yet, so success here means that missing parents are created too.
    EXPECT_TRUE(torvane::installer::EnsureFolder((env.root() / "a/b/c").string(), InstallerFlavour::DipTrace));
    EXPECT_TRUE(fs::is_directory(env.root() / "a/b/c"));
    EXPECT_FALSE(torvane::installer::EnsureFolder((env.root() / "link/x").string(), InstallerFlavour::DipTrace));
    // Looks through the real folder: the refusal has to come before anything is created behind the
    // link.
    EXPECT_FALSE(fs::exists(env.root() / "real/x"));
}

// An empty string is the failure result of ComputeFileSha256. The empty file is therefore a case
// of its own: it has a proper digest and must not be mistaken for a failure.
TEST(DipTraceInstallerRoutines, DigestsEqualSha256sumWithinTheSizeLimit) {
    mivra::test::TestEnvironment env;
    WriteFile(env.root() / "empty", "");
    WriteFile(env.root() / "one", "a");
    for (const char* name : {"empty", "one"})
        EXPECT_EQ(torvane::installer::ComputeFileSha256((env.root() / name).string()),
                  ReferenceDigest(env.root() / name))
            << name;
    fs::path big = env.root() / "big";
    WriteFile(big, "");
    // resize_file fills the file with zero bytes up to exactly the limit, which is still accepted.
    // One byte more, below, gives the empty result.
    fs::resize_file(big, torvane::installer::kMaxDigestBytes);
    EXPECT_EQ(torvane::installer::ComputeFileSha256(big.string()), ReferenceDigest(big));
    fs::resize_file(big, torvane::installer::kMaxDigestBytes + 1);
    EXPECT_EQ(torvane::installer::ComputeFileSha256(big.string()), "");
    fs::create_directory(env.root() / "folder");
    // The link points at "one", whose digest was computed above, so the empty result is due to the
    // link itself and not to its target.
    fs::create_symlink(env.root() / "one", env.root() / "link");
    for (const char* name : {"folder", "link", "missing"})
        EXPECT_EQ(torvane::installer::ComputeFileSha256((env.root() / name).string()), "") << name;
}

// Writes each value under the same name and reads it back through ReadRegistryString, which
// answers anything it does not accept with an empty string.
TEST(DipTraceInstallerRoutines, RegistryStringsMustBePlainTerminatedText) {
    mivra::test::TestEnvironment env;
    using mivra::platform::RegistryValue;
    struct Case {
        RegistryValue value;
        std::string expected;
    };
    // Stores raw bytes as REG_SZ without going through RegistryText, so a case can leave out the
    // final zero unit or end in the middle of a character.
    const auto bytes = [](std::string data) { return RegistryValue{mivra::platform::REG_SZ, std::move(data)}; };
    // The explicit lengths are needed because a plain literal would stop at its first zero byte.
    // Registry text has two bytes to a character: 3 bytes are one and a half units, 4 bytes are
    // "a" and "b" with no end, and 8 bytes are a, 0, b, 0, of which only "a" is read. The second
    // case shows that REG_EXPAND_SZ is refused even with good text.
    const Case cases[] = {
        {mivra::platform::RegistryText("C:\\DipTrace"), "C:\\DipTrace"},
        {mivra::platform::RegistryText("/opt/x", mivra::platform::REG_EXPAND_SZ), ""},
        {bytes(std::string("a\0b", 3)), ""},             // odd size
        {bytes(std::string("a\0b\0", 4)), ""},           // no final 0 unit
        {bytes(std::string("a\0\0\0b\0\0\0", 8)), "a"},  // up to the first 0 unit
        {bytes(std::string(4098, '\0')), ""},            // above 4,096 bytes
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\T",
                                                      RegistryView::Registry64, "V", cases[i].value));
        // The index serves as the failure message because several of the values hold zero bytes
        // and would not print usefully.
        EXPECT_EQ(torvane::installer::ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\T", "V",
                                                         RegistryView::Registry64),
                  cases[i].expected)
            << i;
    }
}

// Detection draws on the uninstall key in both registry views and on the open command of the
// DipPCB file class. The test feeds these sources different spellings of one folder, then a second
// folder.
TEST(DipTraceDetection, CandidatesAreNormalisedAndCountedOnce) {
    DipTraceFixture fixture;
    std::string folder = fixture.installation().string();
    // Quoted with a trailing separator in the 32-bit view, in other case in
    // the file class: one installation.
    mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Registry32,
                                      "InstallLocation", mivra::platform::RegistryText("\"" + folder + "/\""));
    mivra::platform::RegistrySetValue(RegistryRoot::CurrentUser, "Software\\Classes\\DipPCB\\shell\\open\\command",
                                      RegistryView::Default, "",
                                      mivra::platform::RegistryText("\"" + folder + "/PCB.EXE\" \"%1\""));
    // Three sources now name the folder: plain, quoted with a trailing slash, and as part of a
    // command that ends in PCB.EXE. The single result has the plain spelling.
    EXPECT_EQ(torvane::diptrace::DetectInstallations(), std::vector<std::string>{folder});
    EXPECT_TRUE(torvane::diptrace::IsInstalled());

    // A second installation through the file class makes two; an unquoted
    // command is not used; a Pcb.exe that is a folder gives no candidate.
    fs::path second = fixture.root() / "Second";
    installer_fixtures::CopyProgram(DIPTRACE_PCB_STANDIN_PATH, second / "Pcb.exe");
    fs::create_directories(fixture.root() / "Hollow/Pcb.exe");
    std::vector<std::string> list;
    // A candidate is added only if the folder holds Pcb.exe as a file. "Hollow" has a folder of
    // that name and "Nothing" does not exist, so the list stays empty.
    torvane::diptrace::AddInstallationCandidate(list, (fixture.root() / "Hollow").string());
    torvane::diptrace::AddInstallationCandidate(list, (fixture.root() / "Nothing").string());
    EXPECT_TRUE(list.empty());
    mivra::platform::RegistrySetValue(RegistryRoot::CurrentUser, "Software\\Classes\\DipPCB\\shell\\open\\command",
                                      RegistryView::Default, "",
                                      mivra::platform::RegistryText(second.string() + "/Pcb.exe %1"));
    // This command replaced the earlier one, and its folder does hold a real Pcb.exe. The count
    // stays at one just because the path is not in quotes, where its end would be unclear if it
    // held a space.
    EXPECT_EQ(torvane::diptrace::DetectInstallations().size(), 1u);
    mivra::platform::RegistrySetValue(RegistryRoot::CurrentUser, "Software\\Classes\\DipPCB\\shell\\open\\command",
                                      RegistryView::Default, "",
                                      mivra::platform::RegistryText("\"" + second.string() + "/Pcb.exe\" %1"));
    EXPECT_EQ(torvane::diptrace::DetectInstallations().size(), 2u);
    // Present, so that the start-up synchronisation tells the user why
    // nothing is installed.
    EXPECT_TRUE(torvane::diptrace::IsInstalled());
    std::string error;
    // With two installations the operation stops instead of picking one, and the text comes back
    // through error.
    EXPECT_FALSE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationInstall, error));
    EXPECT_EQ(error, "Multiple DipTrace installations found; this release cannot choose an installation safely.");
    EXPECT_FALSE(torvane::diptrace::InstallIfNeeded());
    ASSERT_FALSE(fixture.balloons().empty());
    // InstallIfNeeded has no error parameter, so its reason reaches the user as a balloon: the
    // bridge's name in front of the same text that RunOperation returned.
    EXPECT_EQ(fixture.balloons().back(), "DipTrace Lonvex: " + error);
}

// IsSupportedBuild takes an installation folder and reads the Pcb.exe in it. The cases vary one
// property at a time: version, processor type, and a header that cannot be read.
TEST(DipTraceDetection, OnlyTheVerifiedBuildIsSupported) {
    mivra::test::TestEnvironment env;
    struct Case {
        std::string name;
        std::string bytes;
        bool supported;
    };
    std::string pe = windows_program_fixture::WindowsProgram(5, 3, 5, 1, true);
    std::string farHeader = pe;
    // Byte 60 of a Windows program holds the offset of its PE header. Setting it to 1048576 points
    // far past the end of this small file, which must give "not supported" and not a read out of
    // bounds.
    pe_fixture::PutU32At(farHeader, 60, 1048576);
    // The last case is cut to 63 bytes, one short of the 64-byte DOS header, so even the offset at
    // byte 60 is incomplete. The x86 case has the right version and fails on processor type alone.
    const Case cases[] = {
        {"elf-5.3.5.1", ReadFile(DIPTRACE_PCB_STANDIN_PATH), true},
        {"elf-5.3.5.2", ReadFile(DIPTRACE_PCB_LATER_STANDIN_PATH), false},
        {"pe-x64-5.3.5.1", pe, true},
        {"pe-x64-5.3.5.2", windows_program_fixture::WindowsProgram(5, 3, 5, 2, true), false},
        {"pe-x86-5.3.5.1", windows_program_fixture::WindowsProgram(5, 3, 5, 1, false), false},
        {"pe-header-beyond-1MiB", farHeader, false},
        {"short", pe.substr(0, 63), false},
    };
    // Every case gets a folder named after it. The version check after the loop reads one of these
    // files again, so it has to stay behind the loop.
    for (const Case& c : cases) {
        WriteFile(env.root() / c.name / "Pcb.exe", c.bytes);
        EXPECT_EQ(torvane::diptrace::IsSupportedBuild((env.root() / c.name).string()), c.supported) << c.name;
    }
    uint32_t high = 0, low = 0;
    ASSERT_TRUE(torvane::installer::GetFileVersion((env.root() / "pe-x64-5.3.5.1/Pcb.exe").string(), high, low));
    // Each half packs two version parts, the first times 65536 plus the second: 5.3 gives 327683
    // and 5.1 gives 327681.
    EXPECT_EQ(high, 5u * 65536 + 3);
    EXPECT_EQ(low, 5u * 65536 + 1);
}

// Follows a first install through everything it leaves behind: the plug-in folder, the ownership
// record, the file times and the receipt. A second run then shows that an up-to-date bridge is
// left alone.
TEST(DipTraceTransaction, FirstInstallRecordsDigestsAndCompletes) {
    DipTraceFixture fixture;
    std::string error;
    ASSERT_TRUE(fixture.Transaction(false, error)) << error;
    // The program, settings.xml and ownership.ini. A staged copy left behind would make it four.
    EXPECT_EQ(Entries(fixture.plugin()).size(), 3u);
    std::map<std::string, std::string> record = DecodeUtf16Ini(fixture.plugin() / "ownership.ini");
    // FF FE is the byte order mark of little-endian UTF-16. It is checked on the raw bytes because
    // the decoded map no longer shows it.
    EXPECT_EQ(ReadFile(fixture.plugin() / "ownership.ini").substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(record["Owner"], torvane::diptrace::kOwnerText);
    // Pins the length of the owner text. Records already on users' disks carry this text, so
    // changing it would affect how they compare.
    EXPECT_EQ(std::string(torvane::diptrace::kOwnerText).size(), 22u);
    EXPECT_EQ(record["ExeSHA256"], ReferenceDigest(fixture.plugin() / "DipTraceOdbExport.exe"));
    EXPECT_EQ(record["SettingsSHA256"], ReferenceDigest(fixture.plugin() / "settings.xml"));
    EXPECT_EQ(ReadFile(fixture.plugin() / "settings.xml"), ReadFile(fixture.package() / "settings.xml"));
    uint64_t time = 0;
    ASSERT_TRUE(mivra::platform::ReadLastWriteTime((fixture.plugin() / "settings.xml").string(), time));
    // The installed copy takes the time of the package file, not the time of copying.
    EXPECT_EQ(time, kPackageTime);
    // The backup folder holds only the receipt.
    std::vector<fs::path> backups = Entries(fixture.backupRoot());
    ASSERT_EQ(backups.size(), 1u);
    // There were no earlier files to save, so the receipt stands alone here. An update or a
    // removal also puts the old files in this folder.
    EXPECT_EQ(Entries(backups[0]), std::vector<fs::path>{backups[0] / "receipt.ini"});
    std::map<std::string, std::string> receipt = fixture.LastReceipt();
    EXPECT_EQ(receipt["Target"], fixture.plugin().string());
    EXPECT_EQ(receipt["Operation"], "Install");
    EXPECT_EQ(receipt["Result"], "Complete");
    // Reads the receipt a second time with the installer's own reader, so that writer and reader
    // are checked against each other as well as against iconv.
    torvane::diptrace::Receipt read = torvane::diptrace::ReadReceipt((backups[0] / "receipt.ini").string());
    EXPECT_EQ(read.result, "Complete");
    // Up to date now: nothing changes, no second backup.
    EXPECT_TRUE(fixture.Transaction(false, error));
    EXPECT_EQ(Entries(fixture.backupRoot()).size(), 1u);
}

// The second package changes the program and keeps the settings, both in bytes and in time. One
// file is therefore outdated and the other current.
TEST(DipTraceTransaction, OnlyTheOutdatedFileIsReplaced) {
    DipTraceFixture fixture;
    std::string error;
    ASSERT_TRUE(fixture.Transaction(false, error)) << error;
    std::string settingsBefore = ReadFile(fixture.plugin() / "settings.xml");
    fixture.WritePackage("program v2\n", "<settings v=\"1\"/>\n", kNewerPackageTime);
    // settings.xml keeps the older package time: current (installed time is
    // not older than... the same bytes at the same time) -> set it equal.
    mivra::platform::SetLastWriteTime((fixture.package() / "settings.xml").string(), kPackageTime);
    std::string message;
    ASSERT_TRUE(bridge_files::WriteManifest(fixture.package().string(), message)) << message;
    ASSERT_TRUE(fixture.Transaction(false, error)) << error;
    EXPECT_EQ(ReadFile(fixture.plugin() / "DipTraceOdbExport.exe"), "program v2\n");
    EXPECT_EQ(ReadFile(fixture.plugin() / "settings.xml"), settingsBefore);
    std::map<std::string, std::string> record = DecodeUtf16Ini(fixture.plugin() / "ownership.ini");
    // The record must describe the new program, so its digest is compared with the package file.
    // The settings digest must still be there as well, although that file was not replaced in this
    // run.
    EXPECT_EQ(record["ExeSHA256"], ReferenceDigest(fixture.package() / "DipTraceOdbExport.exe"));
    EXPECT_EQ(record["SettingsSHA256"], ReferenceDigest(fixture.plugin() / "settings.xml"));
}

// Each case spoils a good installation in one way, then tries both an update and a removal. Either
// must be refused before it changes a file or makes a backup folder.
TEST(DipTraceTransaction, ForeignFilesAreNeverTouched) {
    struct Case {
        std::string name;
        std::function<void(const DipTraceFixture&)> change;
    };
    const Case cases[] = {
        {"edited settings",
         [](const DipTraceFixture& f) { WriteFile(f.plugin() / "settings.xml", "<mine/>", kOldTime); }},
        {"63-digit record",
         [](const DipTraceFixture& f) {
             std::string record = ReadFile(f.plugin() / "ownership.ini");
             // The record is UTF-16, so each letter is followed by a zero byte, and the 12 bytes
             // searched for spell "ExeSHA". From there the code finds the next "=" and erases the
             // two bytes after it. That is one digit, which leaves 63 of the 64 digits of a
             // SHA-256.
             size_t at = record.find(std::string("E\0x\0e\0S\0H\0A\0", 12));
             ASSERT_NE(at, std::string::npos);
             record.erase(record.find(std::string("=\0", 2), at) + 2, 2);
             WriteFile(f.plugin() / "ownership.ini", record);
         }},
    };
    for (const Case& c : cases) {
        DipTraceFixture fixture;
        std::string error;
        ASSERT_TRUE(fixture.Transaction(false, error)) << error;
        // The newer package gives the update real work. With the old package still in place, the
        // run could end early because nothing was outdated.
        fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
        c.change(fixture);
        std::map<std::string, std::string> before = TreeSnapshot(fixture.plugin());
        for (bool remove : {false, true}) {
            // remove is false first and true second. The refusal must leave the folder unchanged,
            // so the second pass starts from the same state as the first.
            EXPECT_FALSE(fixture.Transaction(remove, error)) << c.name;
            EXPECT_EQ(error,
                      "DipTrace Bridge files differ from the recorded installation. No files were replaced or "
                      "removed.")
                << c.name;
        }
        EXPECT_EQ(TreeSnapshot(fixture.plugin()), before) << c.name;
        // The one backup is that of the first install; a refused run adds none.
        EXPECT_EQ(Entries(fixture.backupRoot()).size(), 1u) << c.name;
    }
}

// A package without one of its files is refused naming it; nothing is written.
TEST(DipTraceTransaction, IncompletePackageNamesTheMissingFile) {
    for (const char* name : {"DipTraceOdbExport.exe", "settings.xml"}) {
        DipTraceFixture fixture;
        // The manifest was written while both files were there and is not renewed, so the package
        // is now short of a file that it lists.
        fs::remove(fixture.package() / name);
        std::string error;
        EXPECT_FALSE(fixture.Transaction(false, error)) << name;
        // The expected text is built from the case, for example ending in "Lonvexes\DipTrace:
        // settings.xml." when that file is gone.
        EXPECT_EQ(error, "DipTrace package is missing or unreadable in Lonvexes\\DipTrace: " + std::string(name) + ".");
        EXPECT_FALSE(fs::exists(fixture.plugin() / "ownership.ini")) << name;
        EXPECT_FALSE(fs::exists(fixture.backupRoot())) << name;
    }
}

// Puts the two files of an earlier release in place by hand, without an ownership.ini. They must
// still count as the bridge's own, and removal must work on them.
TEST(DipTraceTransaction, EarlierReleaseIsRecognisedAndRemovalLeavesNoFolder) {
    DipTraceFixture fixture;
    WriteFile(fixture.plugin() / "DipTraceOdbExport.exe", "DipTraceOdbExport 0.9\n", kOldTime);
    WriteFile(fixture.plugin() / "settings.xml", "<settings version=\"0.9\"/>\n", kOldTime);
    EXPECT_TRUE(torvane::diptrace::VerifyOwnership(fixture.package().string(), fixture.plugin().string()));
    std::string error;
    ASSERT_TRUE(fixture.Transaction(true, error)) << error;
    EXPECT_FALSE(fs::exists(fixture.plugin()));
    std::vector<fs::path> backups = Entries(fixture.backupRoot());
    ASSERT_EQ(backups.size(), 1u);
    // Removal keeps what it takes away: the old settings lie in the backup folder with their bytes
    // unchanged.
    EXPECT_EQ(ReadFile(backups[0] / "settings.xml"), "<settings version=\"0.9\"/>\n");
    std::map<std::string, std::string> receipt = fixture.LastReceipt();
    EXPECT_EQ(receipt["Operation"], "Remove");
    EXPECT_EQ(receipt["Result"], "Complete");
    // Nothing installed: removal succeeds without a backup folder.
    ASSERT_TRUE(fixture.Transaction(true, error)) << error;
    EXPECT_EQ(Entries(fixture.backupRoot()).size(), 1u);
}

// A file ending in ".incoming" is a staged copy that has not been moved into place. The
// transaction refuses to run over it, while the operation clears it and goes on.
TEST(DipTraceTransaction, LeftOverStagedFileStopsTheUpdate) {
    DipTraceFixture fixture;
    std::string error;
    ASSERT_TRUE(fixture.Transaction(false, error)) << error;
    fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
    WriteFile(fixture.plugin() / "settings.xml.incoming", "left over");
    // Taken after the left-over file is planted, so the comparison also proves that the refusal
    // keeps that file.
    std::map<std::string, std::string> before = TreeSnapshot(fixture.plugin());
    size_t backups = Entries(fixture.backupRoot()).size();
    EXPECT_FALSE(fixture.Transaction(false, error));
    EXPECT_EQ(error, "An unfinished DipTrace update needs review; temporary files retained.");
    EXPECT_EQ(TreeSnapshot(fixture.plugin()), before);
    EXPECT_EQ(Entries(fixture.backupRoot()).size(), backups);

    // The operation settles it: the staged copy goes, the update is made.
    ASSERT_TRUE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationInstall, error)) << error;
    EXPECT_FALSE(fs::exists(fixture.plugin() / "settings.xml.incoming"));
    EXPECT_EQ(ReadFile(fixture.plugin() / "settings.xml"), "<settings v=\"2\"/>\n");
    EXPECT_EQ(fixture.LastReceipt()["Result"], "Complete");
}

// A fault injected at each step of the commit, for each file, of an update
// and of a removal: the plug-in folder is byte-identical to before and the
// receipt says Failed-RolledBack.  A second fault in the rollback leaves it
// for review.
TEST(DipTraceTransaction, EveryCommitFaultRollsBackToTheEarlierTree) {
    struct Case {
        bool remove;
        std::string step;
        int index;
    };
    // Three indexes with three update steps and one removal step each make 12 cases. Index 2 is
    // the ownership record, the last of the three to be moved.
    std::vector<Case> cases;
    for (int index = 0; index < 3; ++index) {
        for (const char* step : {"write", "rename", "verify"}) cases.push_back({false, step, index});
        cases.push_back({true, "remove", index});
    }
    for (const Case& c : cases) {
        std::string label = std::string(c.remove ? "remove " : "update ") + c.step + " " + std::to_string(c.index);
        DipTraceFixture fixture;
        std::string error;
        // Each case starts with a clean install in its own fixture and before the hook is set, so
        // the fault strikes the second transaction and not the first.
        ASSERT_TRUE(fixture.Transaction(false, error)) << error;
        fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
        std::map<std::string, std::string> before = TreeSnapshot(fixture.plugin());
        // The installer asks the hook at each step, and true makes that step fail. The lambda
        // holds c by reference, which is fine as long as the hook is cleared within the same pass
        // of the loop.
        torvane::installer::SetInstallerFaultHook(
            [&c](std::string_view step, int index) { return step == c.step && index == c.index; });
        EXPECT_FALSE(fixture.Transaction(c.remove, error)) << label;
        // The hook is shared by the whole process. Left in place, it would also break the first
        // install of the next case.
        torvane::installer::SetInstallerFaultHook(nullptr);
        std::vector<fs::path> backups = Entries(fixture.backupRoot());
        // One backup from the first install and one from the failed run. The second in name order
        // is the later one, and its path must appear in the error text.
        ASSERT_EQ(backups.size(), 2u) << label;
        EXPECT_EQ(error, "DipTrace Bridge update failed. Previous files restored. Backup: " + backups[1].string())
            << label;
        // The snapshot includes ownership.ini, so the old record must be back too and must again
        // match the old files.
        EXPECT_EQ(TreeSnapshot(fixture.plugin()), before) << label;
        EXPECT_EQ(fixture.LastReceipt()["Result"], "Failed-RolledBack") << label;
    }

    DipTraceFixture fixture;
    std::string error;
    ASSERT_TRUE(fixture.Transaction(false, error)) << error;
    fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
    // The first condition fails the check of the last file and so starts the rollback; the second
    // then fails the restoring of file 0. With the earlier files not fully back, neither the
    // message nor the receipt may claim that they are.
    torvane::installer::SetInstallerFaultHook([](std::string_view step, int index) {
        return (step == "verify" && index == 2) || (step == "restore" && index == 0);
    });
    EXPECT_FALSE(fixture.Transaction(false, error));
    torvane::installer::SetInstallerFaultHook(nullptr);
    // Only the fixed part of the message is searched for, since the path of the backup folder
    // follows it.
    EXPECT_NE(error.find("DipTrace Bridge update failed. Review recovery before retrying. Backup: "),
              std::string::npos);
    EXPECT_EQ(fixture.LastReceipt()["Result"], "Failed-ReviewRequired");
}

// The operation as Mivra runs it, through bridge_installer_cli placed in the
// fixture's program folder (so that its package folder is the fixture's).
class DipTraceCli : public DipTraceFixture {
public:
    // The cli acts for the Mivra beside it (a stand-in file: the target
    // settings only name it).
    DipTraceCli() {
        // The base constructor has already made the installation and the package, so the program
        // can be run as soon as this constructor ends.
        installer_fixtures::CopyProgram(BRIDGE_INSTALLER_CLI_PATH, cli());
        installer_fixtures::WriteFile(programFolder() / "Mivra", "");
    }
    fs::path cli() const { return programFolder() / "bridge_installer_cli"; }

    using Run = installer_fixtures::CommandRun;
    // Error output is merged into normal output, so tests find refusals and balloon texts in one
    // string. The exit code is 0 for success and 1 for a refused operation.
    Run Cli(const std::string& verb) const {
        return installer_fixtures::RunCommand(Quoted(cli()) + " diptrace " + verb + " 2>&1");
    }
};

TEST(DipTraceOperation, InstallUpdateRefusalAndRemovalThroughTheCli) {
    DipTraceCli fixture;
    DipTraceCli::Run run = fixture.Cli("install");
    ASSERT_EQ(run.code, 0) << run.output;
    // Picks the record key that belongs to the file: SettingsSHA256 for settings.xml and ExeSHA256
    // for the program.
    for (const char* name : {"DipTraceOdbExport.exe", "settings.xml"})
        EXPECT_EQ(DecodeUtf16Ini(fixture.plugin() /
                                 "ownership.ini")[name == std::string("settings.xml") ? "SettingsSHA256" : "ExeSHA256"],
                  ReferenceDigest(fixture.plugin() / name));
    EXPECT_EQ(fixture.LastReceipt()["Result"], "Complete");
    torvane::bridge::TBridgeTargetSettings settings;
    // The target settings tell the plug-in what to start after an export. Installing fills them in
    // and switches them on; the removal at the end of the test switches them off and clears the
    // path.
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::diptrace::TargetSettingsPath(), settings));
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(settings.Arguments, "-open-odbpp:\"%ODBPP%\"");
    EXPECT_EQ(settings.ExecutablePath, (fixture.cli().parent_path() / "Mivra").string())
        << "Mivra, never the installer";
    EXPECT_EQ(settings.ProgramName, "Mivra");

    // A user's edit of settings.xml makes the update refuse; nothing moves.
    fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
    WriteFile(fixture.plugin() / "settings.xml", "<edited/>", kOldTime);
    std::map<std::string, std::string> before = TreeSnapshot(fixture.plugin());
    run = fixture.Cli("update");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("DipTrace Bridge files differ from the recorded installation. No files were "
                              "replaced or removed."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(TreeSnapshot(fixture.plugin()), before);

    // Removal: the edited file is foreign too.  Restored, it goes.
    run = fixture.Cli("remove");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("balloon: DipTrace Lonvex: DipTrace Bridge files differ"), std::string::npos);
    // Puts the version 1 settings back although the package is at version 2 by now. Removal
    // accepts them because ownership is judged by the recorded digest, not by the current package.
    WriteFile(fixture.plugin() / "settings.xml", "<settings v=\"1\"/>\n", kPackageTime);
    run = fixture.Cli("remove");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_FALSE(fs::exists(fixture.plugin()));
    EXPECT_EQ(fixture.LastReceipt()["Operation"], "Remove");
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::diptrace::TargetSettingsPath(), settings));
    EXPECT_FALSE(settings.Enabled);
    EXPECT_EQ(settings.ExecutablePath, "");
}

// A run killed at any step leaves what the next run settles: after it the
// installation and the user's folder hold the state an undisturbed run
// makes, with no guard, staged or temporary file anywhere, the backup
// folders included.  Before, a kill between the moves left files that the
// next install took for current beside a stale ownership record.
TEST(DipTraceOperation, EveryKilledStepIsSettledByTheNextRun) {
    struct Case {
        const char* label;
        const char* verb;
        bool installFirst;
        bool newerPackage;
    };
    const Case cases[] = {{"first install", "install", false, false},
                          {"update", "update", true, true},
                          {"removal", "remove", true, false}};
    for (const Case& c : cases) {
        DipTraceCli fixture;
        // A removal or an update needs something to start from, while the first install must begin
        // without a plug-in folder.
        if (c.installFirst) {
            ASSERT_EQ(fixture.Cli("install").code, 0) << c.label;
        }
        if (c.newerPackage) fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
        std::string command = Quoted(fixture.cli()) + " diptrace " + c.verb + " 2>&1";
        std::string failure;
        // The same command is passed twice: once as the run to be killed and once as the run that
        // has to settle what is left. Both the installation and the user's folder are compared, so
        // a stray file in either one counts.
        std::vector<kill_sweep::Row> rows =
            kill_sweep::Sweep({fixture.installation(), fixture.userFolder()}, fixture.backupRoot(),
                              fixture.root() / "steps.log", command, command, failure);
        ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
        // Guards against an empty success. If no kill fell on a rename or a removal, the rows
        // could all read "new" without the commit having been tested.
        bool committed = false;
        for (const kill_sweep::Row& row : rows) {
            std::cout << "DipTrace " << c.label << ": killed at " << row.step << " -> " << row.reached << "\n";
            EXPECT_EQ(row.reached, "new") << c.label << ", killed at " << row.step;
            committed = committed || row.step.find(" rename ") != std::string::npos ||
                        row.step.find(" remove ") != std::string::npos;
        }
        EXPECT_TRUE(committed) << c.label << ": the sweep reached no commit step";
        // Kills at random moments instead of at logged steps, to catch states between them. The
        // number before failure is the case's index, 0 to 2, so each case passes a different but
        // fixed value and a failure can be repeated.
        rows = kill_sweep::RandomSweep({fixture.installation(), fixture.userFolder()}, fixture.backupRoot(), command,
                                       command, 30, unsigned(&c - cases), failure);
        ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
        for (const kill_sweep::Row& row : rows) {
            std::cout << "DipTrace " << c.label << ": killed at " << row.step << " -> " << row.reached << "\n";
            EXPECT_EQ(row.reached, "new") << c.label << ", killed at " << row.step;
        }
    }
}

// An update killed after both files moved but before the ownership record
// did: the bridge is not reported current, the next update finishes it and a
// removal then takes it away, none of them refused as foreign.
TEST(DipTraceOperation, UpdateKilledBeforeItsRecordMovedIsFinished) {
    // Aims at one moment found in three stages: run the update once with a step log, look up the
    // number of the step that moves the record, then restore the start and run again with a kill
    // at that number.
    DipTraceCli fixture;
    ASSERT_EQ(fixture.Cli("install").code, 0);
    fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
    // Must be taken before the logged run, because that run completes the update and would leave
    // nothing to interrupt.
    const kill_sweep::Snapshot start = kill_sweep::Take({fixture.installation(), fixture.userFolder()});
    const fs::path log = fixture.root() / "steps.log";
    const std::string update = Quoted(fixture.cli()) + " diptrace update 2>&1";
    ASSERT_EQ(installer_fixtures::RunCommand("MIVRA_INSTALLER_STEP_LOG='" + log.string() + "' " + update).code, 0);
    std::string number;
    // Log lines start with the step number, so a line such as "17 rename 2" gives "17". Index 2 is
    // the ownership record. If several lines match, the last one counts.
    for (const std::string& line : kill_sweep::Steps(log))
        if (line.find(" rename 2") != std::string::npos) number = line.substr(0, line.find(' '));
    ASSERT_FALSE(number.empty());
    // Back to the state before the update, so the second run goes through the same steps and the
    // number still points at the same one.
    kill_sweep::Restore(start);
    EXPECT_NE(installer_fixtures::RunCommand("MIVRA_INSTALLER_KILL_AT=" + number + " " + update).code, 0);
    // Proves that the kill hit the intended moment: the new settings are in place while the new
    // record is still staged beside them.
    EXPECT_EQ(ReadFile(fixture.plugin() / "settings.xml"), "<settings v=\"2\"/>\n");
    ASSERT_TRUE(fs::exists(fixture.plugin() / "ownership.ini.incoming"));

    // The files already equal the package, so looking at them alone would suggest that the bridge
    // is current. The status must say no because the record does not match yet.
    DipTraceCli::Run run = fixture.Cli("status");
    EXPECT_NE(run.output.find("up-to-date: no"), std::string::npos) << run.output;
    // The installed files differ from the old record here, which would normally count as foreign.
    // The staged record left by the killed run is what sets this case apart.
    run = fixture.Cli("update");
    ASSERT_EQ(run.code, 0) << run.output;
    std::map<std::string, std::string> record = DecodeUtf16Ini(fixture.plugin() / "ownership.ini");
    EXPECT_EQ(record["ExeSHA256"], ReferenceDigest(fixture.plugin() / "DipTraceOdbExport.exe"));
    EXPECT_EQ(record["SettingsSHA256"], ReferenceDigest(fixture.plugin() / "settings.xml"));
    EXPECT_EQ(fixture.Cli("status").output.find("up-to-date: no"), std::string::npos);
    run = fixture.Cli("remove");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_FALSE(fs::exists(fixture.plugin()));
}

// The lock is held by the test process and requested by the command line program, so this shows
// that it works between processes and not just between threads.
TEST(DipTraceOperation, SecondOperationIsRefusedByTheSessionLock) {
    DipTraceCli fixture;
    mivra::platform::NamedMutex held;
    // The result must be Created, meaning that no one else had the lock. Otherwise the refusal
    // below could have another cause.
    ASSERT_EQ(held.Create(torvane::diptrace::kLockName), mivra::platform::NamedMutex::Result::Created);
    DipTraceCli::Run run = fixture.Cli("install");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("A DipTrace Bridge operation is active. Wait for it to finish."), std::string::npos)
        << run.output;
    // The refusal comes before the operation has created anything, the plug-in folder included.
    EXPECT_FALSE(fs::exists(fixture.plugin()));
    held.Release();
    EXPECT_EQ(fixture.Cli("install").code, 0);
}

// Goes through the conditions that stop an operation one after the other, on a single
// installation. Each is cleared again before the next one, so the order of the blocks matters.
TEST(DipTraceOperation, RunningDipTraceOrPendingExportBlocks) {
    DipTraceFixture fixture;
    std::string error;
    ASSERT_TRUE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationInstall, error)) << error;

    // A "pending.txt" that is a folder blocks like a file.
    fs::create_directories(fixture.userFolder() / "pending.txt");
    EXPECT_FALSE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationRemove, error));
    EXPECT_EQ(error, "DipTrace export requires reviewed recovery. Do not delete its pending guard.");
    fs::remove(fixture.userFolder() / "pending.txt");

    // DipTrace running (a program file named PCB.EXE): removal refused;
    // install of the up-to-date bridge needs no lock and succeeds.
    fs::path running = fixture.root() / "run" / "PCB.EXE";
    // The copy lies outside the installation folder and still blocks removal, so a running
    // DipTrace is recognised by its program name and not by its path.
    installer_fixtures::CopyProgram(DIPTRACE_PCB_STANDIN_PATH, running);
    std::optional<mivra::platform::ChildProcess> child =
        mivra::platform::StartChild({running.string()}, running.parent_path().string());
    ASSERT_TRUE(child);
    EXPECT_TRUE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationInstall, error)) << error;
    // The variable still held the text of the refused removal above. Success has to clear it.
    EXPECT_EQ(error, "");
    EXPECT_FALSE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationRemove, error));
    EXPECT_EQ(error,
              "Close DipTrace PCB Layout and wait for its Bridge export to finish, then retry. Mivra/Sarnel may "
              "remain open.");
    kill(pid_t(child->pid), SIGKILL);
    bool failed = false;
    // The kill takes effect a little later, so this polls for the exit for up to 500 times 10 ms,
    // or 5 seconds. If the process were still listed, the removal at the end would be refused.
    for (int i = 0; i < 500 && !mivra::platform::ChildExitStatus(*child, failed) && !failed; ++i) usleep(10000);
    mivra::platform::CloseChild(*child);
    // Both refused removals must have left the installed files where they were.
    EXPECT_TRUE(fs::exists(fixture.plugin() / "settings.xml"));

    // A later DipTrace build: install refused, removal still possible.
    installer_fixtures::CopyProgram(DIPTRACE_PCB_LATER_STANDIN_PATH, fixture.installation() / "Pcb.exe");
    // Makes the bridge outdated. An install with nothing to do succeeds early, as seen above, and
    // would not get as far as the build check.
    fixture.WritePackage("program v2\n", "<settings v=\"2\"/>\n", kNewerPackageTime);
    EXPECT_FALSE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationInstall, error));
    EXPECT_EQ(error, "This Bridge release supports the verified DipTrace 5.3.5.1 x64 only.");
    // Removal is not tied to the supported build, so a user who has upgraded DipTrace can still
    // get rid of the bridge.
    EXPECT_TRUE(torvane::diptrace::RunOperation(torvane::diptrace::kOperationRemove, error)) << error;
    EXPECT_FALSE(fs::exists(fixture.plugin()));
}

}  // namespace diptrace_bridge_test

namespace diptrace_bridge_test {

// Mivra's start-up synchronisation installs the bridge and points its target
// settings at the program; the menu item removes it again.
TEST(DipTraceOperation, StartUpSynchronisationAndMenuDriveTheBridge) {
    DipTraceFixture fixture;
    namespace hub = torvane::bridge;
    // The hub keeps its state in globals that outlive a test. It is reset here to start clean and
    // at the end so that later tests in the same process do not see this bridge as installed.
    hub::ResetBridgeHubForTesting();
    // Goes over all bridges, but the fixture sets up DipTrace alone, so only its entries are
    // checked.
    hub::SyncAllBridges();
    EXPECT_EQ(hub::BridgeDetectState[hub::DipTraceBridge], 1);
    EXPECT_EQ(hub::BridgeInstallState[hub::DipTraceBridge], 1);
    EXPECT_EQ(Entries(fixture.plugin()).size(), 3u);
    torvane::bridge::TBridgeTargetSettings settings;
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::diptrace::TargetSettingsPath(), settings));
    EXPECT_TRUE(settings.Enabled);
    // The toggle acts on the current state: the bridge was just installed, so it removes it. The
    // returned text is what the user gets to see.
    EXPECT_EQ(hub::ToggleBridge(hub::DipTraceBridge).text, "DipTrace Lonvex: Removed; export folders retained");
    EXPECT_FALSE(fs::exists(fixture.plugin()));
    ASSERT_TRUE(torvane::bridge::ReadBridgeTargetSettings(torvane::diptrace::TargetSettingsPath(), settings));
    EXPECT_FALSE(settings.Enabled);
    hub::ResetBridgeHubForTesting();
}

}  // namespace diptrace_bridge_test
