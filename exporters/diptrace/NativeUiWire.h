#pragma once
// The wire form of the native-UI requests: one line per request and per
// reply, the fields coded as the bridges' automation messages code them
// (bridge_automation::wire: tab-separated, '%', tab, CR and LF as %XX).
// A reply begins with "ok" (then its fields), "err" (then a text) or "hung"
// (the window's thread does not answer).
#include <string>
#include <string_view>
#include <vector>

namespace native_ui {

// The line (without its line feed) for the fields, and back.
std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(std::string_view line);

// Bytes as lower-case hexadecimal and back (false for an odd length or a
// character that is not a hexadecimal digit).
std::string ToHex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& bytes);

// The socket on which the native UI of the process with that id answers
// (in the runtime folder's "native-ui" folder); empty when there is no
// runtime folder.
std::string NativeUiSocketPath(unsigned long pid);

// Window messages of the Win32 API that the exporter sends, with their
// system numbers.
inline constexpr unsigned kWmGetText = 0x000D;
inline constexpr unsigned kWmCommand = 0x0111;
inline constexpr unsigned kWmInitMenuPopup = 0x0117;
inline constexpr unsigned kBmGetCheck = 0x00F0;
inline constexpr unsigned kBmClick = 0x00F5;
inline constexpr unsigned kCbGetCount = 0x0146;
inline constexpr unsigned kCbGetCurSel = 0x0147;
inline constexpr unsigned kCbGetLbText = 0x0148;
inline constexpr unsigned kCbGetLbTextLen = 0x0149;
inline constexpr unsigned kCbSetCurSel = 0x014E;
inline constexpr unsigned kCbnSelChange = 1;
inline constexpr unsigned kBffmSetSelectionW = 0x0400 + 103;
inline constexpr unsigned kTvmGetNextItem = 0x1100 + 10;
inline constexpr unsigned kTvmGetItemW = 0x1100 + 62;
inline constexpr unsigned kTvgnParent = 0x0003;
inline constexpr unsigned kTvgnCaret = 0x0009;
inline constexpr unsigned kTvifText = 0x0001;
inline constexpr unsigned kTvifHandle = 0x0010;
inline constexpr long kBstUnchecked = 0;
inline constexpr long kBstChecked = 1;
// Menu item states.
inline constexpr unsigned kMfGrayed = 0x0001;
inline constexpr unsigned kMfDisabled = 0x0002;
inline constexpr unsigned kMfSeparator = 0x0800;
// The tree item record of 64-bit Windows (TVITEMW): its size and the offsets
// of the fields the folder check writes and reads.
inline constexpr size_t kTvItemSize = 56;
inline constexpr size_t kTvItemMask = 0;
inline constexpr size_t kTvItemHandle = 8;
inline constexpr size_t kTvItemText = 24;
inline constexpr size_t kTvItemTextMax = 32;

}  // namespace native_ui
