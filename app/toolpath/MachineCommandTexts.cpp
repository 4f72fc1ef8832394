#include "app/toolpath/MachineCommandTexts.h"

namespace {

constexpr size_t kSpindleStopBytes = 31;
constexpr size_t kToolChangeBytes = 63;

void DropTrailingBlanks(std::string& text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

std::string& SpindleStopCommandText() {
    static std::string text = "M05";
    return text;
}

std::string& ToolChangeCommandText() {
    static std::string text = "M06";
    return text;
}

std::string& SpindleStartCommandText() {
    static std::string text = "M03";
    return text;
}

void SpindleStopCommandSpaced() {
    std::string& text = SpindleStopCommandText();
    DropTrailingBlanks(text);
    if (text.empty()) return;
    if (text.size() >= kSpindleStopBytes) text.resize(kSpindleStopBytes - 1);
    text += ' ';
}

void ToolChangeCommandSpaced() {
    std::string& text = ToolChangeCommandText();
    DropTrailingBlanks(text);
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    if (text.empty()) return;
    if (text.size() >= kToolChangeBytes) text.resize(kToolChangeBytes - 1);
    text.insert(text.begin(), ' ');
}
