// The installer verbs over a fixture of two Altium instances (Uninstall
// entries in the registry, installation folders with their default
// resources, profile folders and registry branches): the per-instance report
// and the exit code of each verb, the profiles and keys they leave, the
// deployed runtime, and the command line's refusals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/bridges/AltiumInstallations.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "setup/altium/AltiumInstaller.h"
#include "setup/altium/GlobalProjects.h"
#include "setup/altium/RcsRegistration.h"
#include "setup/altium/WindowsStore.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace altium_installer_test {

using namespace altium_installer;
namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;
using mivra::test::ReadFileBytes;
using mivra::test::WriteFileInFolders;

// Runs the installer's verbs against made-up Altium instances and compares the exit code, the full
// report and the one-line problem, then reads the profiles, registry keys and runtime folder they
// leave. The fixture prepares two instances, a package and a stand-alone program file, and Run
// passes a verb number to Execute: 0 installs, 1 updates, 2 removes and 3 reports the status.
// Tests at the end work without the fixture: one gives command lines to the parser in an
// environment without Altium, the other checks the discovery helpers on plain strings.
const std::string kGuid24 = "{1A2B3C4D-0000-1111-2222-333344445555}";
const std::string kGuid23 = "{9F8E7D6C-0000-1111-2222-333344445555}";
// Ends in a backslash so that an entry's GUID can be appended directly.
const char* const kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Holds an AD24 instance with an empty profile file and an AD23 instance without one, so that a
// single run meets both an instance it can serve and one it has to skip.
class AltiumInstallerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = environment_.root();
        roaming_ = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::RoamingAppData);
        // With an empty folder the profile paths would become relative and land in the working
        // directory, so the setup stops here.
        ASSERT_FALSE(roaming_.empty());
        AddInstance(kGuid24, "Altium Designer 24", "24.1.2.27", "AD24", true);
        AddInstance(kGuid23, "Altium Designer 23", "23.9.1", "AD23", false);
        package_ = root_ / "package";
        // Deployment replaces the placeholders; the first test looks for the runtime folder in
        // their place.
        WriteFileInFolders(package_ / "Script" / "AltiumOdbExport.pas",
                           "const Root = '@RUNTIME_ROOT@'; Temp = '@TEMP_ROOT@';\n");
        for (const char* name :
             {"Script/AltiumOdbExport.PrjScr", "Script/Altium_ODBpp_WaitForm.pas", "Script/Altium_ODBpp_WaitForm.dfm",
              "Runtime/Bridge.OutJob", "Assets/odbpp-toolbar-legacy.bmp", "Assets/odbpp-toolbar-activebar.png",
              "Assets/odbpp-toolbar-ad26-16.png"})
            WriteFileInFolders(package_ / name, name);
        // These bytes are never run. They only let the test recognize the deployed copy.
        executable_ = root_ / "bin" / "AltiumOdbExport";
        WriteFileInFolders(executable_, "program");
    }

    // An installation with its Uninstall entry, its default resources (the
    // classic toolbar anchor), a profile folder and a registry branch; with
    // or without the profile file.
    void AddInstance(const std::string& guid, const std::string& product, const std::string& version,
                     const std::string& prefix, bool withProfileFile) {
        const fs::path install = root_ / "Programs" / prefix;
        WriteFileInFolders(install / "X2.exe", "x2");
        WriteFileInFolders(
            install / "System" / "AdvPcb.rcs",
            "Tree TLPCBToolbar Caption='PCB Standard'\r\n  Link TBPCB_StandardToolbar760 PLID='X' End\r\nEnd\r\n");
        const std::string entry = kUninstall + guid;
        // The ASSERT returns from this lambda only: a failed write is recorded, but AddInstance
        // carries on with the next value.
        auto text = [&](const char* name, const std::string& value) {
            ASSERT_TRUE(mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, entry, RegistryView::Registry64,
                                                          name, mivra::platform::RegistryText(value)));
        };
        text("DisplayName", product);
        text("DisplayVersion", version);
        text("UninstallString", "\"C:\\Setup.exe\" -UniqueID:\"" + guid + "\" -uninstall");
        text("InstallLocation", install.string());
        // Prefix and GUID are joined without a space, and the registry branch below has to use the
        // same name.
        const fs::path profile = fs::path(roaming_) / "Altium" / (prefix + guid);
        fs::create_directories(profile);
        // An empty file is enough to count as a profile; the install reports it as "captured empty
        // RCS".
        if (withProfileFile) WriteFileInFolders(profile / "DXP.RCS", "");
        ASSERT_TRUE(
            mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\" + prefix + guid));
    }

    // Goes past the command line parser straight to Execute. The run is quiet, so tests read the
    // outcome from the Result instead of a message box.
    Result Run(int verb) {
        Options options;
        options.verb = verb;
        options.package = package_.string();
        options.quiet = true;
        return Execute(options, executable_.string());
    }

    // The lines that open each instance's part of the report. The outcome follows them directly,
    // so tests append it to this text.
    std::string Header(const std::string& product, const std::string& version, const std::string& guid,
                       const std::string& prefix) {
        return product + " " + version + "\nGUID: " + guid + "\nProfile: " + roaming_ + "/Altium/" + prefix + guid +
               "\nHKCU: Software\\Altium\\" + prefix + guid +
               "\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects\n";
    }

    fs::path Profile(const std::string& prefix, const std::string& guid) {
        return fs::path(roaming_) / "Altium" / (prefix + guid) / "DXP.RCS";
    }

    // What the registration must hold for the fixture's instances. Tree and link are those that
    // AddInstance writes to AdvPcb.rcs, and this classic toolbar takes the legacy bitmap.
    altium_registration::Spec InstalledSpec() {
        const std::string runtime = RuntimeFolder();
        return {runtime + "/AltiumOdbExport.PrjScr", runtime + "/odbpp-toolbar-legacy.bmp",
                "Export PCB through Altium Lonvex", "TLPCBToolbar", "TBPCB_StandardToolbar760"};
    }

    mivra::test::TestEnvironment environment_;
    fs::path root_, package_, executable_;
    std::string roaming_;
};

// Extracts the backup folder line of the report, which carries a stamp.
std::string BackupLine(const std::string& report) {
    const size_t at = report.find("Backup: ");
    // The + 1 keeps the line end, so the result fits into an expected report as it is. Without a
    // backup line the result is empty.
    return at == std::string::npos ? std::string() : report.substr(at, report.find('\n', at) - at + 1);
}

TEST_F(AltiumInstallerFixture, TwoInstancesOneWithoutProfileFileReportPerInstanceAndExitCodes) {
    const std::string skipped = "Skipped: DXP.RCS does not exist; initialize this Altium profile first.\n";
    // The reports list 23 before 24, although the fixture adds 24 first.
    const std::string head23 = Header("Altium Designer 23", "23.9.1", kGuid23, "AD23");
    const std::string head24 = Header("Altium Designer 24", "24.1.2.27", kGuid24, "AD24");

    Result installed = Run(0);
    // One skipped instance decides the code of the whole run, even though the other one was
    // installed.
    EXPECT_EQ(installed.code, kChangeProblem);
    const std::string backup = BackupLine(installed.message);
    // Only the fixed part of the path can be checked, because the stamp after it differs from run
    // to run.
    ASSERT_NE(backup.find("/Altium/AD24" + kGuid24 + "/AltiumODBppBackups/" + kGuid24 + "/"), std::string::npos)
        << installed.message;
    EXPECT_EQ(installed.message, head23 + skipped + head24 + "Backend: captured empty RCS\n" + backup +
                                     "Installed/updated and validated.\n");
    // The problem a quiet run tells: the skipped instance's line.
    EXPECT_EQ(installed.problem, "Altium Designer 23 23.9.1: " + skipped.substr(0, skipped.size() - 1));
    std::string error;
    EXPECT_TRUE(altium_registration::ValidateRcs(ReadFileBytes(Profile("AD24", kGuid24)), InstalledSpec(), true, error))
        << error;
    const std::string runtime = RuntimeFolder();
    EXPECT_EQ(ReadFileBytes(fs::path(runtime) / "AltiumOdbExport.exe"), "program");
    // Both checks are needed: the first shows that the placeholder is gone, the second that the
    // real folder took its place.
    EXPECT_EQ(ReadFileBytes(fs::path(runtime) / "AltiumOdbExport.pas").find("@RUNTIME_ROOT@"), std::string::npos);
    EXPECT_NE(ReadFileBytes(fs::path(runtime) / "AltiumOdbExport.pas").find(runtime), std::string::npos);

    Result status = Run(3);
    EXPECT_EQ(status.code, kStatusProblem);
    EXPECT_EQ(status.message, head23 + skipped + head24 + "Installed\n");

    // With a profile file the 23 instance can be served too. The update registers it for the first
    // time, which is why the status after it is 0.
    WriteFileInFolders(Profile("AD23", kGuid23), "Tree A End\r\n");
    const Result updated = Run(1);
    EXPECT_EQ(updated.code, 0);
    EXPECT_EQ(updated.problem, "") << "nothing to tell of a run that succeeded";
    EXPECT_EQ(Run(3).code, 0);

    Result removed = Run(2);
    EXPECT_EQ(removed.code, 0) << removed.message;
    for (const auto& [prefix, guid] : {std::pair{"AD23", kGuid23}, std::pair{"AD24", kGuid24}})
        EXPECT_TRUE(
            altium_registration::ValidateRcs(ReadFileBytes(Profile(prefix, guid)), InstalledSpec(), false, error));
    const Result removedStatus = Run(3);
    EXPECT_EQ(removedStatus.code, kStatusProblem);
    // Both registrations are gone by now, yet the problem holds one line only, that of the
    // instance listed last.
    EXPECT_EQ(removedStatus.problem, "Altium Designer 24 24.1.2.27: Not installed / registration requires repair");
    auto key = mivra::platform::RegistryKey::Open(
        RegistryRoot::CurrentUser,
        "Software\\Altium\\AD24" + kGuid24 + "\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects");
    // Removal takes the values out of the key but leaves the key itself, so it must still open.
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->ValueNames().empty());
}

TEST_F(AltiumInstallerFixture, RunningAltiumStopsChangesButNotStatus) {
    const fs::path stub = root_ / "Programs" / "X2.exe";
    // A running Altium is recognized by its program name, so a copy of sleep under that name is
    // enough.
    fs::copy_file("/bin/sleep", stub);
    fs::permissions(stub, fs::perms::owner_all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(stub.c_str(), "X2.exe", "20", static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit keeps the child from running the test program's
        // own exit handlers.
        _exit(127);
    }
    bool seen = false;
    // Right after the fork the child still runs the test program, so the check is repeated for up
    // to 200 x 10 ms = 2 s; the stub sleeps for 20 s and outlasts it.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = altium_export::IsAltiumRunning();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // From here to the kill the checks are EXPECT, because a failed ASSERT would return and leave
    // the stub running.
    EXPECT_TRUE(seen);
    const Result refused = Run(0);
    EXPECT_EQ(refused.code, kAltiumRunning);
    EXPECT_EQ(refused.message, "Close all Altium instances before changing shared runtime or registration.");
    EXPECT_EQ(refused.problem, refused.message);
    // Still empty, so the refusal came before the profile was touched.
    EXPECT_EQ(ReadFileBytes(Profile("AD24", kGuid24)), "");
    // Status changes nothing and still gives its own code, not kAltiumRunning.
    EXPECT_EQ(Run(3).code, kStatusProblem);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(AltiumInstallerCommandLine, InvalidLinesGiveTwoAndOtherCommandLinesAreNotTheInstallers) {
    // No Altium is set up here, so a line the parser accepts ends in kNoInstance. That tells it
    // apart from a refused one without installing anything.
    mivra::test::TestEnvironment environment;
    const fs::path messages = environment.root() / "messages.log";
    environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", messages.string());
    using Words = std::vector<std::string>;
    // Refused because --major lacks its value; on the next line it is --force that does not go
    // with --status.
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--status", "--major"}), kInvalidCommandLine);
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--status", "--force"}), kInvalidCommandLine);
    // Repeating --quiet is allowed.
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--status", "--quiet", "--quiet"}), kNoInstance);
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--install", "--major", "23abc", "--quiet"}),
              kNoInstance);
    // Two messages for four runs: the refused lines report their error, while the quiet runs that
    // found no instance stay silent.
    EXPECT_EQ(ReadFileBytes(messages),
              "error\tAltium Lonvex\tInvalid installer command line.\n"
              "error\tAltium Lonvex\tInvalid installer command line.\n");
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--status"}), kNoInstance);
    EXPECT_NE(ReadFileBytes(messages).find("warning\tAltium Lonvex\tNo Altium instance found.\n"), std::string::npos);
    // No value means that the line is none of the installer's, which differs from every exit code
    // and lets the caller try its other modes.
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport", "--prepare", "a"}), std::nullopt);
    EXPECT_EQ(RunInstallerCommandLine(Words{"AltiumOdbExport"}), std::nullopt);
}

TEST(AltiumDiscovery, NamesGuidsAndProfileMatching) {
    EXPECT_TRUE(IsAltiumDesignerProduct("Altium Designer 24"));
    EXPECT_TRUE(IsAltiumDesignerProduct("ALTIUM DESIGNER"));
    EXPECT_TRUE(IsAltiumDesignerProduct("altium designer agile 25.1"));
    // Near misses: an unknown word, an addition after the number, a trailing dot, a double space
    // and an empty part between two dots.
    for (const char* name : {"Altium Designer Viewer", "Altium Designer 24 (x64)", "altium designer 24.",
                             "altium designer  24", "altium designer 24..1"})
        EXPECT_FALSE(IsAltiumDesignerProduct(name)) << name;
    // The first -UniqueID wins, even when its value is no full GUID; judging the form is left to
    // IsBracedGuid.
    EXPECT_EQ(UniqueIdFromCommand("x -UniqueID:\"{ABC}\" -UniqueID:\"" + kGuid24 + "\""), "{ABC}");
    EXPECT_FALSE(IsBracedGuid("{ABC}"));
    EXPECT_TRUE(IsBracedGuid(kGuid24));
    EXPECT_EQ(DisplayIconPath("\"C:\\A\\X2.EXE\",0"), "C:\\A\\X2.EXE");
    EXPECT_EQ(DisplayIconPath("C:\\A\\X2.EXE,0"), "C:\\A\\X2.EXE");
    // The three calls share one version. "Develop" in the name picks the ad26 image, but only when
    // the flag is true; with false the legacy bitmap is taken whatever the name.
    EXPECT_EQ(ToolbarImageFor("26.9.1.9", true, "Altium Designer Develop 26"), "odbpp-toolbar-ad26-16.png");
    EXPECT_EQ(ToolbarImageFor("26.9.1.9", true, "Altium Designer"), "odbpp-toolbar-activebar.png");
    EXPECT_EQ(ToolbarImageFor("26.9.1.9", false, "Altium Designer Develop 26"), "odbpp-toolbar-legacy.bmp");

    const std::string lower = "{1a2b3c4d-0000-1111-2222-333344445555}";
    std::string matched, message;
    // GUID and prefix are compared without regard to case, the dot entries are passed over, and
    // the match comes back in the profile folder's own spelling.
    EXPECT_TRUE(torvane::altium::MatchProfilesToInstances(kGuid24, {".", "..", "AD24" + lower}, {"ad24" + kGuid24},
                                                          matched, message));
    EXPECT_EQ(matched, "AD24" + lower);
    // An empty prefix is accepted as long as both sides have it.
    EXPECT_TRUE(torvane::altium::MatchProfilesToInstances(kGuid24, {kGuid24}, {kGuid24}, matched, message));
    const std::string ambiguous = "Missing or ambiguous profile/registry instance for " + kGuid24;
    // Two folders with the GUID, or either side missing, share this message. Prefixes that differ,
    // here by a single space, get a message of their own.
    const struct {
        std::vector<std::string> profiles, branches;
        std::string message;
    } refusals[] = {
        {{"AD24" + kGuid24, "Copy" + kGuid24}, {"AD24" + kGuid24}, ambiguous},
        {{"AD24" + kGuid24}, {}, ambiguous},
        {{}, {"AD24" + kGuid24}, ambiguous},
        {{"AD24" + kGuid24}, {"AD 24" + kGuid24}, "Profile and HKCU branch disagree for " + kGuid24},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(torvane::altium::MatchProfilesToInstances(kGuid24, r.profiles, r.branches, matched, message));
        EXPECT_EQ(message, r.message);
    }
    // Both lists are empty, which would otherwise count as missing, so the GUID's form must be
    // checked first.
    EXPECT_FALSE(torvane::altium::MatchProfilesToInstances("{ABC}", {}, {}, matched, message));
    EXPECT_EQ(message, "Malformed Altium instance GUID.");
}

}  // namespace altium_installer_test
