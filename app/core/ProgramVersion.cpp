#include "app/core/ProgramVersion.h"

#include <cstring>
#include <mutex>

#include "platform/LastError.h"
#include "platform/VersionBlock.h"

namespace {

std::mutex versionMutex;
std::string versionProgramPath = mivra::platform::kOwnProgramFile;
bool versionRead = false;
char versionText[kVersionTextSize] = "1.0.0.0";

}  // namespace

std::string VersionTextFromValue(std::string_view value) {
    size_t length = 0;
    while (length < value.size() && length < static_cast<size_t>(kVersionTextMaxChars) &&
           static_cast<unsigned char>(value[length]) >= ' ')
        ++length;
    return std::string(value.substr(0, length)) + kVersionTextSuffix;
}

std::optional<std::string> ReadFileVersionText(const std::string& programPath) {
    mivra::platform::VersionBlock block = mivra::platform::ReadVersionBlock(programPath);
    if (block.status != mivra::platform::VersionBlockStatus::Ok) return std::nullopt;
    std::optional<std::string> value = mivra::platform::VersionBlockValue(block.text, kVersionValueNames[0]);
    if (!value) return std::nullopt;
    return VersionTextFromValue(*value);
}

const char* GetFileVersionText() {
    std::lock_guard<std::mutex> guard(versionMutex);
    if (versionRead) return versionText;
    versionRead = true;
    std::optional<std::string> text = ReadFileVersionText(versionProgramPath);
    if (!text) return nullptr;
    std::memcpy(versionText, text->c_str(), text->size() + 1);
    return versionText;
}

void ResetFileVersionTextForTesting(const std::string& programPath) {
    std::lock_guard<std::mutex> guard(versionMutex);
    versionProgramPath = programPath;
    versionRead = false;
    std::strcpy(versionText, kDefaultVersionText);
}
