#pragma once
// The G-code header and footer templates "HEADER.GC" and "FOOTER.GC" of the
// data folder as the settings dialog edits them, and the tool-change command
// texts it shows.  Template files are 8-bit text with CR LF line ends; a
// missing file stands for the default text.

#include <string>
#include <vector>

constexpr const char* kDefaultHeaderTemplate = "G17 G94 G40 G49 G80 G91.1";
constexpr const char* kDefaultFooterTemplate = "M09\r\nM05\r\nM02";
constexpr int kTemplateSaveLineLimit = 255;

// The whole file of a template in the data folder; false (text empty) when
// it cannot be read.
bool LoadTemplateText(const char* name, std::string& text);

// The file text of memo lines: each cut to its first 255 characters, trailing
// blanks removed, empty lines left out, every line ended by CR LF.
std::string TemplateFileText(const std::vector<std::string>& lines);

// Writes the lines as the template file: the new text replaces the file in
// one step (temporary file, then rename), so a failed write keeps the old
// file.  Lines that leave nothing delete the file, so the default comes back.
// True only when a file was written.
bool SaveTemplateText(const char* name, const std::vector<std::string>& lines);

// The commands a tool change writes in mode 0 ("Standard M06") or 1
// ("GRBL Manual Pause"), lines separated by "\n".
const char* ToolChangeCommandsText(int mode);
