/*
 * Assembles macro templates from fixed text pieces and turns a template plus an output path into a
 * finished macro. The template functions return LF text holding the placeholder once, which is
 * what ExpandMacroTemplate demands of its input. Expansion vets the path through AsciiPath, fills
 * it in, then converts the line ends. The functions share no state beyond the constants.
 */
#include "exporters/cadstar/Macros.h"

#include <stdexcept>

namespace cadstar {

namespace {

constexpr std::string_view kPlaceholder = "@OUTPUT@";

constexpr std::string_view kExportHead = "ODB++\n";
constexpr std::string_view kWarningAnswer =
    "DialogBox MACROS_MESSAGE_BOX\n"
    "    ButtonClick 6 \"Yes\"\n"
    "EndDialog\n";
// Leaves its dialog block open: the optional first-pad line must still fall inside it, and the
// last EndDialog of kExportTail closes it.
constexpr std::string_view kExportOptions =
    "DialogBox ODB_EXPORT_OPTIONS\n"
    "    ButtonClick 1003 \"ODB++\"\n"
    "    ButtonCheck 1000 0 \"Remove EDA Data\"\n"
    "    ButtonCheck 1001 0 \"Neutralise Nets\"\n"
    "    ButtonCheck 1006 0 \"Compress Job\"\n"
    "    ButtonCheck 1012 0 \"Output Through-Hole Pads on Paste Layers\"\n"
    "    ButtonCheck 1013 0 \"Output Component Name 2\"\n"
    "    ButtonCheck 1014 0 \"Output Simple Package Names\"\n";
constexpr std::string_view kFirstPadLine = "    ButtonCheck 1015 0 \"Output using First Pad\"\n";
constexpr std::string_view kExportTail =
    "    ButtonClick 1011 \"ODB++ v7\"\n"
    "    ButtonClick 1008 \"Browse...\"\n"
    "    DialogBox FILE_OPEN_WRITE\n"
    "        ExplorerFile \"@OUTPUT@\" 1\n"
    "    EndDialog\n"
    "    ButtonClick 1 \"OK\"\n"
    "    DialogBox MIO_PROGRESS_DIALOG\n"
    "    EndDialog\n"
    "EndDialog\n";

constexpr std::string_view kRulesTemplate =
    "Assignments\n"
    "DialogBox Assignments\n"
    "    TabClicked 7\n"
    "    TreeCtrlSelect 4235 1 1 \"\\\"Global Rules\\\"\\\\\"\n"
    "    ButtonClick 4095 \"Save DRC File\"\n"
    "    DialogBox FILE_OPEN_WRITE\n"
    "        ExplorerFile \"@OUTPUT@\" 0\n"
    "    EndDialog\n"
    "    ButtonClick 2 \"Cancel\"\n"
    "EndDialog\n";

}  // namespace

std::string ExportMacroTemplate(bool firstPad, bool warning) {
    std::string text(kExportHead);
    if (warning) text += kWarningAnswer;
    text += kExportOptions;
    if (firstPad) text += kFirstPadLine;
    text += kExportTail;
    return text;
}

std::string RulesMacroTemplate() {
    return std::string(kRulesTemplate);
}

std::string AsciiPath(std::string_view path) {
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // Each byte of a multi-byte UTF-8 character is above 126, so accented names are refused; a
        // blank (32) passes.
        if (byte < 32 || byte > 126 || c == '"') {
            throw std::runtime_error("A writable PCB and staging with ASCII paths are required");
        }
    }
    return std::string(path);
}

std::string ExpandMacroTemplate(std::string_view macroTemplate, std::string_view outputPath) {
    std::string pathText;
    for (char c : AsciiPath(outputPath)) {
        // C:\out goes into the macro as C:\\out.
        if (c == '\\') pathText += '\\';
        pathText += c;
    }
    // The count is taken on the template before the path goes in, so a path that itself contains
    // the placeholder text does no harm.
    std::size_t at = macroTemplate.find(kPlaceholder);
    if (at == std::string_view::npos ||
        macroTemplate.find(kPlaceholder, at + kPlaceholder.size()) != std::string_view::npos) {
        throw std::runtime_error("Invalid native macro template");
    }
    std::string filled(macroTemplate.substr(0, at));
    filled += pathText;
    filled += macroTemplate.substr(at + kPlaceholder.size());
    std::string macro;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        // An LF that already follows a CR is left alone, so CRLF input does not become CR CR LF.
        if (filled[i] == '\n' && (i == 0 || filled[i - 1] != '\r')) macro += '\r';
        macro += filled[i];
    }
    return macro;
}

}  // namespace cadstar
