#pragma once
// The CADSTAR macros the worker writes into CADSTAR's macro folder: the ODB++
// export, the capture of the design rules, and the bare start of the ODB++
// command.  Templates are 8-bit text with LF line ends holding "@OUTPUT@"
// once; a macro is 8-bit text with CRLF line ends.  The texts drive
// CADSTAR's own dialogs, so every identifier and caption in them is part of
// the contract with CADSTAR.

#include <string>
#include <string_view>

namespace cadstar {

// The macro that only starts the ODB++ command (no dialog answered).
constexpr std::string_view kOpenMacro = "ODB++\r\n";

// The export template; without firstPad the "Output using First Pad" line is
// left out, with warning the pre-export warning is answered "Yes" first.
std::string ExportMacroTemplate(bool firstPad, bool warning);

// The template that saves the global design rules to a DRC file.
std::string RulesMacroTemplate();

// The path as 8-bit text: every character must be printable ASCII and not a
// double quote ("A writable PCB and staging with ASCII paths are required").
std::string AsciiPath(std::string_view path);

// The template with "@OUTPUT@" replaced by the path (backslashes doubled) and
// LF line ends turned into CRLF.
std::string ExpandMacroTemplate(std::string_view macroTemplate, std::string_view outputPath);

}  // namespace cadstar
