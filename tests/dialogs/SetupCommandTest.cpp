/*
 * Feeds command lines of the form [section].key=value to RunSetupCommand and checks the kind,
 * message and title that come back. The table of cases runs in order against one Mivra.INI, so a
 * set changes what later lines and the closing reads of the file find. A second test covers
 * over-long values and the title for each kind.
 */
#include "app/dialogs/SetupCommand.h"
#include "platform/IniFile.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

using SetupCommand = DialogTest;
using Kind = SetupCommandResult::Kind;

TEST_F(SetupCommand, Commands) {
    Write("Mivra.INI", "[SettingsVRKE]\r\nDumpTTY=1\r\n");
    // Section and key names share one limit: 59 characters are accepted, 60 turn the whole line
    // into Unknown.
    const std::string name59(59, 's'), name60(60, 's');
    struct Case {
        std::string line;
        Kind kind;
        std::string message;
        bool defined;
    };
    // Order matters: the query expecting DumpTTY=1 must come before the line that sets it to 0.
    // Messages show the line with its outer blanks trimmed.
    const Case cases[] = {
        {"", Kind::Empty, "", false},
        {"   ", Kind::Empty, "", false},
        {"[SettingsVRKE].DumpTTY=?", Kind::Query, "[SettingsVRKE].DumpTTY=1", true},
        {"[SettingsVRKE].Missing=?", Kind::Query, "[SettingsVRKE].Missing=Undefined", false},
        {"  [SettingsVRKE].DumpTTY=0  ", Kind::Set,
         "[SettingsVRKE].DumpTTY=0\r\n\r\nPlease, restart Mivra to have effect!", true},
        {"[SettingsVRKE].Empty=", Kind::Set, "[SettingsVRKE].Empty=\r\n\r\nPlease, restart Mivra to have effect!",
         true},
        {"[My Section].my key=a b ", Kind::Set, "[My Section].my key=a b\r\n\r\nPlease, restart Mivra to have effect!",
         true},
        {"[" + name59 + "].k=1", Kind::Set, "[" + name59 + "].k=1\r\n\r\nPlease, restart Mivra to have effect!", true},
        {"[" + name60 + "].k=1", Kind::Unknown, "[" + name60 + "].k=1", false},
        {"[S]." + name59 + "=1", Kind::Set, "[S]." + name59 + "=1\r\n\r\nPlease, restart Mivra to have effect!", true},
        {"[S]." + name60 + "=1", Kind::Unknown, "[S]." + name60 + "=1", false},
        {"SettingsVRKE].DumpTTY=?", Kind::Unknown, "SettingsVRKE].DumpTTY=?", false},
        {"[SettingsVRKE]DumpTTY=?", Kind::Unknown, "[SettingsVRKE]DumpTTY=?", false},
        {" [SettingsVRKE].DumpTTY ", Kind::Unknown, "[SettingsVRKE].DumpTTY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetupCommandResult r = RunSetupCommand(c.line);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.defined, c.defined);
    }
    const std::string ini = Data("Mivra.INI").string();
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("SettingsVRKE", "DumpTTY", "", ini.c_str()), "0");
    // The default "x" tells a stored value from a missing key, so the empty string read for Empty
    // below proves that the key was written.
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("My Section", "my key", "x", ini.c_str()), "a b");
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("SettingsVRKE", "Empty", "x", ini.c_str()), "");
}

TEST_F(SetupCommand, LongValueIsCutAndTitlesNameTheKind) {
    SetupCommandResult set = RunSetupCommand("[A].b=" + std::string(200, 'v'));
    // A value of 200 characters is cut to 126 and still counts as a set.
    EXPECT_EQ(set.value, std::string(126, 'v'));
    EXPECT_EQ(set.title, "Mivra -> Set");
    EXPECT_EQ(RunSetupCommand("[A].b=?").title, "Mivra -> Query");
    EXPECT_EQ(RunSetupCommand("A.b=?").title, "Mivra -> Unknown Command");
}

}  // namespace
