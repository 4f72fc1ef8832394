#pragma once
// The machine a CADSTAR set-up test works on: a private folder tree and
// registry (TestEnvironment), CADSTAR installations made of a program file
// with CADSTAR's version block and a resource library holding the export
// dialog, their registration (automation server, uninstall entries) and
// per-user profiles, and the staged runtime package.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "exporters/cadstar/CadstarUtil.h"
#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "setup/cadstar/RegistryValues.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/cadstar/PeFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace cadstar_setup_test {

namespace fs = std::filesystem;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

using cadstar_test_support::ErrorOf;
using cadstar_test_support::ReadWhole;

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CadstarHost {
    std::string executable;
    std::string profile;  // ...\ToolsOnMenu
    std::string toolbar;  // ...\Toolbars\Custom 1 Toolbar
};

class CadstarHostFixture : public ::testing::Test {
protected:
    CadstarHostFixture() {
        // The desktop session the interactive-user check wants.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) env_.SetVariable("DISPLAY", ":0");
        env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
    }

    fs::path Root() const { return env_.root(); }

    // CADSTAR running: a copy of a program named DESEDIT.EXE under this
    // test's folder, for 30 s or until the test kills it; its process id once
    // it runs under that name.
    pid_t StartRunningCadstar() const {
        const fs::path running = Root() / "running" / "DESEDIT.EXE";
        fs::create_directories(running.parent_path());
        fs::copy_file("/bin/sleep", running, fs::copy_options::overwrite_existing);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(running.c_str(), "DESEDIT.EXE", "30", nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == running) break;
            usleep(10000);
        }
        return pid;
    }

    fs::path DataFolder() const { return env_.dataHome() / "Torvane" / "CadstarOdbExport"; }
    fs::path Installed() const { return DataFolder() / "Packages" / "0.1.1-x86"; }

    // A program file named desedit.exe with CADSTAR's version block, and the
    // resource library with the export dialog beside it.
    static bool MakeDesedit(const fs::path& file, const std::string& version, const std::string& product = "CADSTAR") {
        fs::create_directories(file.parent_path());
        const fs::path block = file.parent_path() / "block.txt";
        WriteBytes(block, "FileVersion=" + version + "\nProductName=" + product +
                              "\nOriginalFilename=desedit.exe\n" + std::string(1, '\0'));
        const mivra::test::CommandResult run = mivra::test::RunCommand(
            "objcopy --add-section .mivra_version='" + block.string() + "' /bin/sleep '" + file.string() + "' 2>&1");
        fs::remove(block);
        pe_fixture::Resource dialog{5, 101, {}, 0x409,
                                    pe_fixture::BuildDialog(pe_fixture::ExportDialog(false, true)), {}, false};
        WriteBytes(file.parent_path() / "resource.dll", pe_fixture::BuildResourceLibrary({dialog}));
        return run.exitCode == 0;
    }

    static void RegisterCom(const std::string& server) {
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Cadstar.Application\\CLSID",
                                          RegistryView::Registry32, "",
                                          mivra::platform::RegistryText("{8BE487B1-319F-11D0-B92F-0020AFC12AB5}"));
        mivra::platform::RegistrySetValue(
            RegistryRoot::LocalMachine,
            "SOFTWARE\\Classes\\CLSID\\{8BE487B1-319F-11D0-B92F-0020AFC12AB5}\\LocalServer32",
            RegistryView::Registry32, "", mivra::platform::RegistryText(server));
    }

    static void AddUninstall(RegistryView view, const std::string& subkey, const std::string& displayName,
                             const std::string& location) {
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + subkey;
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, key, view, "DisplayName",
                                          mivra::platform::RegistryText(displayName));
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, key, view, "InstallLocation",
                                          mivra::platform::RegistryText(location));
    }

    // The profile of a CADSTAR version: its tool menu (one foreign user tool)
    // and its Custom 1 Toolbar (no buttons).
    static CadstarHost MakeProfile(const fs::path& executable, const std::string& majorMinor) {
        CadstarHost host;
        host.executable = executable.string();
        const std::string version = "Software\\Zuken\\Cadstar\\" + majorMinor;
        host.profile = version + "\\ToolsOnMenu";
        host.toolbar = version + "\\Toolbars\\Custom 1 Toolbar";
        SetUserTool(host.profile, 1, "Notepad", "/usr/bin/editor", "", "/usr/bin");
        Set(host.toolbar, u"ButtonCount", cadstar::MakeNumber(0));
        return host;
    }

    static void Set(const std::string& key, const std::u16string& name, const cadstar::OptionalValue& value) {
        cadstar::WriteValue(key, name, value);
    }

    static void SetUserTool(const std::string& profile, int n, const std::string& caption, const std::string& user,
                            const std::string& args, const std::string& initDir) {
        const std::string item = "Item" + std::to_string(n);
        auto name = [&](const char* field) { return cadstar::FromUtf8(item + field); };
        Set(profile, name("Menu"), cadstar::MakeString(caption));
        Set(profile, name("User"), cadstar::MakeString(user));
        Set(profile, name("Args"), cadstar::MakeString(args));
        Set(profile, name("InitDir"), cadstar::MakeString(initDir));
        Set(profile, name("Menu_Usage"), cadstar::MakeNumber(0));
    }

    // A CADSTAR installation registered through the automation server.
    CadstarHost ComHost(const std::string& version = "2021.0.0.0", const std::string& majorMinor = "2021.0") {
        const fs::path exe = Root() / "CADSTAR 2021" / "Programs" / "desedit.exe";
        EXPECT_TRUE(MakeDesedit(exe, version));
        RegisterCom("\"" + exe.string() + "\"");
        return MakeProfile(exe, majorMinor);
    }

    // A second installation found through its 64-bit uninstall entry.
    CadstarHost UninstallHost() {
        const fs::path location = Root() / "CADSTAR 2024";
        EXPECT_TRUE(MakeDesedit(location / "Programs" / "desedit.exe", "2024.1.0.0"));
        AddUninstall(RegistryView::Registry64, "{CADSTAR-2024}", "CADSTAR 2024.1", location.string());
        return MakeProfile(location / "Programs" / "desedit.exe", "2024.1");
    }

    // Every file of the registry folder and of the data folder (except the
    // backups, which an operation adds by design, and the lock file) with
    // its bytes and modification time.
    std::map<std::string, std::string> MachineState() const {
        std::map<std::string, std::string> state;
        for (const fs::path& top : {Root() / "registry", DataFolder()}) {
            if (!fs::exists(top)) continue;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
                const std::string relative = fs::relative(entry.path(), Root()).string();
                if (relative.find("InstallBackups") != std::string::npos ||
                    relative.find("operation.lock") != std::string::npos)
                    continue;
                if (!entry.is_regular_file()) {
                    state[relative] = "folder";
                    continue;
                }
                // A hive file is rewritten whole on every change, and a
                // marker put back is a new file: their bytes count, not
                // their times.
                if (top == Root() / "registry" || entry.path().filename() == "Installed.ini") {
                    state[relative] = ReadWhole(entry.path());
                    continue;
                }
                const auto time = fs::last_write_time(entry.path()).time_since_epoch().count();
                state[relative] = mivra::platform::FileSha256Hex(entry.path().string()) + " " + std::to_string(time);
            }
        }
        return state;
    }

    mivra::test::TestEnvironment env_;
};

}  // namespace cadstar_setup_test
