/*
 * Reads and writes G-code template files in the data folder and supplies the tool-change command
 * texts. Loading returns the file's bytes unchanged, while saving first normalizes the lines
 * through TemplateFileText, so a loaded text can differ from the one typed.
 */
#include "app/dialogs/GCodeTemplates.h"

#include "app/core/DataFolders.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/TrackedHeap.h"

namespace {

// The buffer starts empty, so an empty result tells the callers that no path was made.
std::string TemplatePath(const char* name) {
    char path[kDataPathSize] = "";
    GetDataPath(path, sizeof path, name);
    return path;
}

}  // namespace

bool LoadTemplateText(const char* name, std::string& text) {
    text.clear();
    std::string path = TemplatePath(name);
    char* block = nullptr;
    int size = 0;
    if (path.empty() || !ReadWholeFile(path.c_str(), &block, &size)) return false;
    text.assign(block, static_cast<size_t>(size));
    TrackedFree(&block);
    return true;
}

// The cut comes before the trimming, so blanks left at the cut go too. Only spaces are trimmed,
// not tabs: "G21  ", "", "M03" gives "G21\r\nM03\r\n".
std::string TemplateFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& memoLine : lines) {
        std::string line = memoLine.substr(0, kTemplateSaveLineLimit);
        size_t end = line.find_last_not_of(' ');
        line.erase(end == std::string::npos ? 0 : end + 1);
        if (line.empty()) continue;
        text += line;
        text += "\r\n";
    }
    return text;
}

bool SaveTemplateText(const char* name, const std::vector<std::string>& lines) {
    std::string path = TemplatePath(name);
    if (path.empty()) return false;
    std::string text = TemplateFileText(lines);
    if (text.empty()) {
        RemoveFile(path.c_str());
        // False here does not mean a failure: there was no text to write.
        return false;
    }
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}

// Any mode other than 0 gives the pausing text. The names in braces are returned as they stand,
// not filled in.
const char* ToolChangeCommandsText(int mode) {
    if (mode == 0) return "M05\nT{ToolNumber} M06\nS{SpindleSpeed}\nM03";
    return "M05\nT{ToolNumber}\nM00 ( Tool {ToolNumber}: {ToolDescription} )\nS{SpindleSpeed}\nM03";
}
