#pragma once
// The target settings of a bridge: the small settings file that tells a
// design tool's exporter, after an export, which program to hand the result
// to, how, and where to put its output.  Mivra writes it for every bridge;
// the exporters and hand-off programs read it.
//
// The file: section "AfterExport" with the keys "Enabled" ("1" or "0"),
// "ProgramName", "ExecutablePath", "Executable" (the same value again),
// "Arguments" and "MailslotName", in this order, then section "Export" with
// "Directory".  Values are written as they are, with no line break in them.
// A file that begins with a UTF-16LE byte-order mark stays UTF-16LE, with
// its other sections and keys; a new file is made in the ANSI code page
// (in UTF-16LE when a value has no ANSI form).  All texts here are UTF-8.

#include <string>

namespace torvane::bridge {

struct TBridgeTargetSettings {
    bool Enabled = false;
    std::string ProgramName;      // display name of the target program
    std::string ExecutablePath;   // full path of the target program
    std::string Arguments;        // argument template of the hand-over
    std::string MailslotName;     // the running target's mailslot, a plain name
    std::string ExportDirectory;  // where the exporter puts its output
};

// Writes the record into the file at `path` (UTF-8), making its folder with
// its parents when missing.  False with the error text:
// "Invalid Bridge target settings." (empty path, or a text with a carriage
// return or line feed; nothing is written), "Cannot create the Bridge
// settings directory.", "Cannot write the Bridge target settings.".  The
// seven values replace the file in one step, so a reader never sees a half
// of them; a failed write leaves the file as it was.
bool WriteBridgeTargetSettings(const std::string& path, const TBridgeTargetSettings& settings, std::string& error);

// Reads a target settings file as the readers do: the section "AfterExport"
// when it has entries, else an older section "Target" with the same keys;
// "Enabled" as an integer (0 when missing); "ExecutablePath", or
// "Executable" when that is empty; "Directory" of "Export".  Values come as
// stored (no environment strings expanded, no placeholders replaced).  False
// when neither section has an entry (the record is then a new one).
bool ReadBridgeTargetSettings(const std::string& path, TBridgeTargetSettings& settings);

}  // namespace torvane::bridge
