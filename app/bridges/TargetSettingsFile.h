#pragma once
// The whole-file form of a bridge's target settings, for the exporters that
// read "settings.ini" in their own folder below the local application-data
// folder: UTF-16LE with a byte-order mark, lines ending in CR LF,
//
//   [AfterExport]
//   Enabled=1|0
//   ProgramName=...
//   ExecutablePath=...
//   Executable=...        (the executable path again)
//   Arguments=...
//   MailslotName=...
//                         (empty line)
//   [Export]
//   Directory=...
//
// values as they stand.  The file is replaced in one step through
// "<path>.tmp"; a failure leaves the old file and no temporary file.

#include <functional>
#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::bridge {

// The local application-data folder, the folder word and "settings.ini";
// empty when the folder is unknown.
std::string TargetSettingsFilePath(const std::string& folderWord);

// The file's bytes for a record.
std::string TargetSettingsFileBytes(const TBridgeTargetSettings& settings);

// Writes the record to the settings file of the folder word.  The messages
// name the tool ("Altium" gives "Altium Bridge settings cannot contain line
// breaks.", ...).  After a replacement `afterWrite` runs (its outcome is not
// looked at).  False with the message in `error` (emptied first).
bool WriteTargetSettingsFileUtf16(const std::string& folderWord, const std::string& toolWord,
                                  const TBridgeTargetSettings& settings, std::string& error,
                                  const std::function<void()>& afterWrite = {});

}  // namespace torvane::bridge
