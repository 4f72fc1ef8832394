/*
 * Checks the registry functions against JSON hive files, one per root key, in the registry folder
 * of a test environment. Some tests write a hive by hand and read it through RegistryKey; others
 * write through RegistrySetValue and read the result back, once with jq as an outside reader. The
 * view passed to a call decides which stored path is used, and key and value names are matched
 * without regard to case.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace registry_test {

using namespace mivra::platform;

// The stream makes no folders, so the registry folder must already exist below the root. The
// temporary stream is closed at the end of the statement, so the file is complete before a key is
// opened.
void WriteHive(const mivra::test::TestEnvironment& env, const char* name, const std::string& json) {
    std::ofstream(env.root() / "registry" / name, std::ios::binary) << json;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The raw string keeps each double backslash, which JSON then reads as one. Keys are stored under
// their full path, and parents such as Uninstall have no entry of their own. Tool A appears in
// both views but has a DisplayName only in the 32-bit one, which shows which key was opened.
const char* const kMachineHive = R"json({
  "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool A": {
    "DisplayName": "Tool A (32)"
  },
  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tool b": {
    "displayname": "Tool b \u00e9",
    "Count": {"type": "REG_DWORD", "data": 4294967295},
    "Folder": {"type": "REG_EXPAND_SZ", "data": "%HOME%\\x"},
    "Names": {"type": "REG_MULTI_SZ", "data": ["a", "b"]},
    "NoEnd": {"type": "REG_SZ", "hex": "4100"}
  },
  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool A": {},
  "SOFTWARE\\Classes\\CLSID\\{1}": {"": "default"}
})json";

TEST(Registry, ViewsFindTheKeysWhereWindowsRedirectsThem) {
    mivra::test::TestEnvironment env;
    WriteHive(env, "HKEY_LOCAL_MACHINE.json", kMachineHive);
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    auto key32 = RegistryKey::Open(RegistryRoot::LocalMachine, uninstall, RegistryView::Registry32);
    auto key64 = RegistryKey::Open(RegistryRoot::LocalMachine, uninstall, RegistryView::Registry64);
    auto keyDefault = RegistryKey::Open(RegistryRoot::LocalMachine, uninstall);
    ASSERT_TRUE(key32 && key64 && keyDefault);
    // The 32-bit view turns SOFTWARE\Microsoft into SOFTWARE\WOW6432Node\Microsoft, where only
    // Tool A lies. The default view must list the same as the 64-bit one.
    EXPECT_EQ(key32->SubKeyNames(), std::vector<std::string>({"Tool A"}));
    EXPECT_EQ(key64->SubKeyNames(), std::vector<std::string>({"Tool A", "tool b"}));
    EXPECT_EQ(keyDefault->SubKeyNames(), key64->SubKeyNames());
    auto a32 = RegistryKey::Open(RegistryRoot::LocalMachine, uninstall + "\\TOOL a", RegistryView::Registry32);
    ASSERT_TRUE(a32);
    EXPECT_EQ(a32->QueryText("DISPLAYNAME"), "Tool A (32)");
    // The 64-bit view lists WOW6432Node below SOFTWARE, as Windows does.
    auto software = RegistryKey::Open(RegistryRoot::LocalMachine, "\\software\\", RegistryView::Registry64);
    ASSERT_TRUE(software);
    EXPECT_EQ(software->SubKeyNames(), std::vector<std::string>({"Classes", "Microsoft", "WOW6432Node"}));
    // Classes exists only outside WOW6432Node, and the 32-bit view must not fall back to it. The
    // next line opens a root that has no hive file.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, "SOFTWARE\\Classes", RegistryView::Registry32));
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software"));
}

TEST(Registry, ValuesKeepTheStoredBytesAndTypes) {
    mivra::test::TestEnvironment env;
    WriteHive(env, "HKEY_LOCAL_MACHINE.json", kMachineHive);
    auto key = RegistryKey::Open(RegistryRoot::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool B");
    ASSERT_TRUE(key);
    auto name = key->Query("DisplayName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, REG_SZ);
    // Text is held as UTF-16LE with its terminator: 8 characters of 2 bytes plus 2 zero bytes make
    // 18. The length is given because the literal holds zero bytes, at the first of which the
    // string would otherwise end.
    EXPECT_EQ(name->data, std::string("T\0o\0o\0l\0 \0b\0 \0\xE9\0\0\0", 18));
    EXPECT_EQ(key->QueryText("DisplayName"), "Tool b \xC3\xA9");
    EXPECT_EQ(key->QueryDword("count"), 0xFFFFFFFFu);
    EXPECT_EQ(key->Query("Folder")->type, REG_EXPAND_SZ);
    EXPECT_EQ(key->QueryText("Folder"), "%HOME%\\x");
    // Each string ends in a 2-byte zero and the list in one more: 4 + 4 + 2 = 10 bytes.
    EXPECT_EQ(key->Query("Names")->data, std::string("a\0\0\0b\0\0\0\0\0", 10));
    EXPECT_EQ(key->Query("NoEnd")->data, std::string("A\0", 2));  // no terminator, as stored
    // A text value is not converted to a number; the type must match.
    EXPECT_FALSE(key->QueryDword("DisplayName"));
    EXPECT_FALSE(key->Query("Missing"));
    auto clsid = RegistryKey::Open(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{1}");
    ASSERT_TRUE(clsid);
    // The empty name stands for the key's default value.
    EXPECT_EQ(clsid->QueryText(""), "default");
}

TEST(Registry, DamagedHiveIsEmptyAndRefusesWrites) {
    mivra::test::TestEnvironment env;
    // In turn: cut off JSON, an array at the top, an unknown type, a number one above the largest
    // DWORD, half a surrogate pair, and a key that is no object. One bad value makes the whole
    // hive unreadable, and a write must then leave the file byte for byte as it was, or the user's
    // remaining data would be lost.
    for (const char* damaged :
         {"{", "[]", R"({"K": {"V": {"type": "REG_WHAT", "data": 1}}})",
          R"({"K": {"V": {"type": "REG_DWORD", "data": 4294967296}}})", R"({"K": {"V": "\ud800"}})", R"({"K": 5})"}) {
        WriteHive(env, "HKEY_CURRENT_USER.json", damaged);
        EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "K")) << damaged;
        EXPECT_FALSE(RegistrySetValue(RegistryRoot::CurrentUser, "K", RegistryView::Default, "V", RegistryDword(1)))
            << damaged;
        EXPECT_EQ(ReadAll(env.root() / "registry" / "HKEY_CURRENT_USER.json"), damaged);
    }
}

TEST(Registry, WritesReadBackAndLeaveValidJson) {
    mivra::test::TestEnvironment env;
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Software of the current user is not redirected, so a value written through the 32-bit view
    // is found through the 64-bit one below. The machine's SOFTWARE is redirected, so Vendor lands
    // under WOW6432Node.
    ASSERT_TRUE(RegistrySetValue(RegistryRoot::CurrentUser, run, RegistryView::Registry32, "Helper",
                                 RegistryText("\"/x/y z\" --server")));
    ASSERT_TRUE(RegistrySetValue(RegistryRoot::CurrentUser, run, RegistryView::Default, "Raw",
                                 RegistryValue{REG_BINARY, std::string("\0\xFF", 2)}));
    ASSERT_TRUE(RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Vendor", RegistryView::Registry32, "N",
                                 RegistryDword(7)));
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, run, RegistryView::Registry64);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryText("helper"), "\"/x/y z\" --server");
    EXPECT_EQ(key->Query("Raw")->data, std::string("\0\xFF", 2));
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Vendor"));
    // jq reads the files we wrote: an independent check of the JSON.
    std::string hive = (env.root() / "registry" / "HKEY_CURRENT_USER.json").string();
    // Four backslashes in the source are two in the jq program, which jq reads as one, the form of
    // the key once its JSON is parsed. Unlike the registry lookup, jq needs the exact spelling
    // Helper.
    mivra::test::CommandResult jq = mivra::test::RunCommand(
        "jq -r '.[\"" + std::string("Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run") + "\"].Helper' '" +
        hive + "' 2>/dev/null");
    // The shell returns 127 when it cannot find a command.
    if (jq.exitCode == 127) GTEST_SKIP() << "jq is not available";
    EXPECT_EQ(jq.output, "\"/x/y z\" --server\n");
    ASSERT_TRUE(RegistryDeleteTree(RegistryRoot::CurrentUser, "Software\\Microsoft"));
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, run));
    // Run was the only key below Software, which had no entry of its own, so the parent vanishes
    // with it.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software") == std::nullopt);
}

TEST(Registry, ExpandsKnownVariablesAndKeepsUnknownOnes) {
    mivra::test::TestEnvironment env;
    env.SetVariable("MIVRA_REG_A", "/a");
    unsetenv("MIVRA_REG_UNSET");
    // An unknown name stays with both its percent signs, and a percent sign without a partner is
    // plain text. In "%%MIVRA_REG_A%" the first sign is kept and the second opens the name, giving
    // "%/a".
    const std::pair<const char*, const char*> cases[] = {
        {"%MIVRA_REG_A%/b", "/a/b"},
        {"%MIVRA_REG_UNSET%x%MIVRA_REG_A%", "%MIVRA_REG_UNSET%x/a"},
        {"100%", "100%"},
        {"%%MIVRA_REG_A%", "%/a"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ExpandEnvironmentStrings(in), out) << in;
}

}  // namespace registry_test
