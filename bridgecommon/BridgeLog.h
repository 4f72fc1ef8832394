#pragma once
// The line logs of the bridge programs: UTF-8 text files without a byte-order
// mark, one event per line ended by CR LF, never larger than 1 MiB.  Logging
// never fails visibly: a line that cannot be written is lost.
//
// The logs live in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state), below the same relative path as the bridge's data folder.

#include <ctime>
#include <string>
#include <string_view>

namespace bridge_util {

inline constexpr size_t kMaxLogBytes = 1048576;
inline constexpr size_t kMaxLogLineUnits = 8192;

// Appends the text (cut to its first 8,192 UTF-16 units) and CR LF.  When the
// file would grow past 1 MiB, it is emptied first and the line starts it anew.
void AppendUtf8Line(const std::string& file, std::string_view text);

// The state folder + relative path (no closing separator); empty when the
// home folder is unknown.  Not created here.
std::string BridgeStateFolder(const std::string& relative);

// "[" year "-" month "-" day " " hour ":" minute ":" second "] ", each
// number zero-padded, so that the lines sort by their times: 7 March 2026,
// 9:05:07 gives "[2026-03-07 09:05:07] ".
std::string LogStamp(const std::tm& localTime);

// Appends one time-stamped line (local time) to the file, creating the
// missing folders on the way; silent on any failure.
void AppendLogLine(const std::string& file, std::string_view text);

}  // namespace bridge_util
