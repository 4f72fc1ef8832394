/*
 * Checks two reads in the bridge services: the default string of a registry key, and the timestamp
 * policy entry in the version block of a program file. Each test walks a table of inputs and puts
 * a marker text into the output argument first, which tells an output left alone from one that was
 * cleared. The policy test makes real program files by letting objcopy replace the version section
 * of a prebuilt executable.
 */
#include <gtest/gtest.h>

#include "app/bridges/InstallerServices.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/support/CommandRun.h"

namespace installer_services_test {

using namespace installer_fixtures;
using namespace torvane::bridge;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryValue;
using mivra::platform::RegistryView;

TEST(InstallerServices, RegistryDefaultStringTakesOnlyWholeShortTexts) {
    InstallerFixture fixture;
    // Widens each byte to a little-endian UTF-16 unit with a zero high byte, which is right for
    // ASCII only. It adds no terminator, so the rows below can leave it out or place it
    // themselves.
    auto utf16 = [](const std::string& text) {
        std::string bytes;
        for (char c : text) bytes += std::string(1, c) + '\0';
        return bytes;
    };
    struct Case {
        const char* what;
        RegistryValue value;
        bool ok;
        std::string text;
    };
    // The longest accepted text is 4,095 characters, or 4,096 units with the terminator. "odd
    // size" is 4 + 3 = 7 bytes: a whole terminator, then one stray byte. "inner 0" holds a, b, 0,
    // c, 0 and is cut at the first zero.
    const Case cases[] = {
        {"text", mivra::platform::RegistryText("desedit"), true, "desedit"},
        {"4,095 characters", mivra::platform::RegistryText(std::string(4095, 'a')), true, std::string(4095, 'a')},
        {"4,096 characters", mivra::platform::RegistryText(std::string(4096, 'a')), false, ""},
        {"expandable", mivra::platform::RegistryText("%X%", mivra::platform::REG_EXPAND_SZ), false, ""},
        {"no terminator", RegistryValue{mivra::platform::REG_SZ, utf16("ab")}, false, ""},
        {"odd size", RegistryValue{mivra::platform::REG_SZ, utf16("ab") + std::string("\0\0\0", 3)}, false, ""},
        {"empty", mivra::platform::RegistryText(""), false, ""},
        {"inner 0", RegistryValue{mivra::platform::REG_SZ, utf16("ab") + utf16(std::string("\0c\0", 3))}, true, "ab"},
        {"number", mivra::platform::RegistryDword(1), false, ""},
    };
    for (const Case& c : cases) {
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Test", RegistryView::Registry32, "",
                                          c.value);
        std::string value = "untouched";
        EXPECT_EQ(ReadRegistryDefaultString("SOFTWARE\\Test", value), c.ok) << c.what;
        EXPECT_EQ(value, c.ok ? c.text : "untouched") << c.what;
    }
    // Only the 32-bit view counts.
    mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Other", RegistryView::Registry64, "",
                                      mivra::platform::RegistryText("x"));
    std::string value;
    EXPECT_FALSE(ReadRegistryDefaultString("SOFTWARE\\Other", value));
}

TEST(InstallerServices, PolicyIsExactlyTheValueOne) {
    InstallerFixture fixture;
    // The value is compared as text, so "01" and "1 " fail although both read as one. A line end
    // is not needed after the last entry, and the key has to match from the start of its line.
    const std::pair<std::string, bool> blocks[] = {
        {"FileVersion=1.0.0.0\nBridgeTimestampPolicy=1\n", true},
        {"BridgeTimestampPolicy=1", true},
        {"BridgeTimestampPolicy=01\n", false},
        {"BridgeTimestampPolicy=1 \n", false},
        {"BridgeTimestampPolicy=yes\n", false},
        {"FileVersion=1.0.0.0\n", false},
        {"XBridgeTimestampPolicy=1\n", false},
    };
    int n = 0;
    for (const auto& [block, accepted] : blocks) {
        fs::path text = fixture.root() / ("block" + std::to_string(n));
        // The number goes up only here, after both names are built, so block0 belongs to setup0.
        fs::path program = fixture.root() / ("setup" + std::to_string(n++));
        WriteFile(text, block + std::string(1, '\0'));
        mivra::test::CommandResult made =
            mivra::test::RunCommand("objcopy --update-section .mivra_version='" + text.string() + "' '" +
                                    SETUP_STANDIN_NOPOLICY_PATH + "' '" + program.string() + "' 2>&1");
        // 127 is the shell's exit code for a command it cannot find; other failures of objcopy
        // still fail the test.
        if (made.exitCode == 127) GTEST_SKIP() << "objcopy is not available";
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::string error = "untouched";
        EXPECT_EQ(CheckBridgeTimestampPolicy(program.string(), error), accepted) << block;
        // The error text is written on refusal only, and ends with the path of the refused
        // program.
        EXPECT_EQ(error, accepted ? "untouched" : std::string(kTimestampPolicyText) + program.string()) << block;
    }
    std::string error;
    EXPECT_FALSE(CheckBridgeTimestampPolicy((fixture.root() / "missing").string(), error));
    EXPECT_FALSE(CheckBridgeTimestampPolicy("/bin/true", error));  // no version block
}

}  // namespace installer_services_test
