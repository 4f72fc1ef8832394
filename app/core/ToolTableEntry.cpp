/*
 * Maps one ToolRecord to and from one INI section, key by key. Writer and reader must agree on key
 * names and on the section name both build from the entry number. The reader takes "Operation" as
 * proof that a tool is there, and reports separately whether the tool is enabled. The reserved
 * fields are neither written nor read, so after a read they hold whatever the caller's record
 * held.
 */
#include "app/core/ToolTableEntry.h"

#include <cstdio>
#include <cstring>

#include "app/core/IniSettings.h"

namespace {

// The longest name, "Tool-2147483648", takes 16 bytes with its terminator, so 24 hold every int.
struct Section {
    char name[24];
    explicit Section(int number) { std::snprintf(name, sizeof name, "Tool%i", number); }
};

}  // namespace

int WriteToolTableEntry(const char* iniPath, int number, const ToolRecord& tool, double holeInch,
                        const int* throughHoleState, int enabled) {
    const Section section(number);
    const char* s = section.name;
    IniFileWriteBatch batch(iniPath);
    IniFileWriteInt(iniPath, s, "Enabled", enabled);
    IniFileWriteDouble(iniPath, s, "Z", tool.Z);
    IniFileWriteInt(iniPath, s, "CounterSink", tool.CounterSink);
    IniFileWriteDouble(iniPath, s, "Diameter", tool.Diameter);
    IniFileWriteDouble(iniPath, s, "FeedRate", tool.FeedRate);
    IniFileWriteDouble(iniPath, s, "PlungeRate", tool.PlungeRate);
    IniFileWriteDouble(iniPath, s, "speed", tool.speed);
    IniFileWriteDouble(iniPath, s, "ToolTip", tool.ToolTip);
    IniFileWriteInt(iniPath, s, "Type", tool.Type);
    IniFileWriteInt(iniPath, s, "Operation", tool.Operation);
    // A comment filling all 256 bytes may have no terminator. The copy forces one into its last
    // byte, so at most 255 characters are written and the caller's record stays unchanged.
    char comment[sizeof tool.Comment];
    std::memcpy(comment, tool.Comment, sizeof comment);
    comment[sizeof comment - 1] = 0;
    IniFileWriteString(iniPath, s, "Comment", comment);
    IniFileWriteDouble(iniPath, s, "PDZ", tool.PDZ);
    // A negative size means the entry serves no hole; 0 is still written.
    if (holeInch >= 0.0) IniFileWriteDouble(iniPath, s, "Hole", holeInch);
    if (throughHoleState) IniFileWriteInt(iniPath, s, "TH.State", *throughHoleState);
    IniFileWriteInt(iniPath, s, "ToolID", tool.ToolID);
    IniFileWriteInt(iniPath, s, "TypeID", tool.TypeID);
    IniFileWriteDouble(iniPath, s, "PeckStep", tool.PeckStep);
    return 1;
}

bool ReadToolTableEntry(const char* iniPath, int number, ToolRecord& tool, double* holeInch, int* throughHoleState,
                        int* enabled) {
    const Section section(number);
    const char* s = section.name;
    IniFileWriteBatch batch(iniPath);  // one look at the file for all keys
    const int operation = IniFileReadInt(iniPath, s, "Operation", -1);
    // Refused before anything is stored: the record, *holeInch and *throughHoleState keep what the
    // caller put there. Callers rely on this to keep a slot's tool or to see their own starting
    // hole size.
    if (operation < 0) {
        if (enabled) *enabled = 0;
        return false;
    }
    const int enabledValue = IniFileReadInt(iniPath, s, "Enabled", -1);
    const bool isEnabled = enabledValue != 0;
    if (enabled) *enabled = isEnabled ? 1 : 0;

    // From here on a numeric key the section lacks sets its field to the default given in the
    // call, so a missing "FeedRate" becomes 0 and a missing "ToolID" -1.
    tool.Operation = operation;
    tool.Diameter = IniFileReadDouble(iniPath, s, "Diameter", 0.0);
    // For example 31.25 becomes 0.03125, and exactly 1 becomes 0.001, while 0.125 is kept as
    // inches.
    if (tool.Diameter >= 1.0) tool.Diameter *= 0.001;
    tool.FeedRate = IniFileReadDouble(iniPath, s, "FeedRate", 0.0);
    tool.PlungeRate = IniFileReadDouble(iniPath, s, "PlungeRate", 0.0);
    tool.speed = IniFileReadDouble(iniPath, s, "speed", 0.0);
    tool.Type = IniFileReadInt(iniPath, s, "Type", 0);
    tool.Z = IniFileReadDouble(iniPath, s, "Z", 0.0);
    tool.CounterSink = IniFileReadInt(iniPath, s, "CounterSink", 0);
    tool.ToolTip = IniFileReadDouble(iniPath, s, "ToolTip", 0.0);
    tool.PDZ = IniFileReadDouble(iniPath, s, "PDZ", 0.0);
    IniFileReadString(iniPath, s, "Comment", tool.Comment, sizeof tool.Comment, "");
    if (holeInch) *holeInch = IniFileReadDouble(iniPath, s, "Hole", 0.0);
    if (throughHoleState) *throughHoleState = IniFileReadInt(iniPath, s, "TH.State", 0);
    tool.ToolID = IniFileReadInt(iniPath, s, "ToolID", -1);
    tool.TypeID = IniFileReadInt(iniPath, s, "TypeID", -1);
    tool.PeckStep = IniFileReadDouble(iniPath, s, "PeckStep", 0.0);
    // A disabled tool also gives false, but its record has been filled by now. Callers that must
    // tell it from a missing one cannot go by the result alone.
    return isEnabled;
}
