/*
 * Keeps three command texts in function-local statics and returns them by reference, so that an
 * assignment by one caller is what later readers get. The two spacing functions rework their text
 * in place and leave an empty one empty.
 */
#include "app/toolpath/MachineCommandTexts.h"

#include "app/core/AsciiText.h"

namespace {

constexpr size_t kSpindleStopBytes = 31;
constexpr size_t kToolChangeBytes = 63;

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
    text.resize(TrimAsciiEnd(text, " ").size());
    if (text.empty()) return;
    // Leaves room for the blank: 31 bytes or more are cut to 30, plus one.
    if (text.size() >= kSpindleStopBytes) text.resize(kSpindleStopBytes - 1);
    text += ' ';
}

void ToolChangeCommandSpaced() {
    std::string& text = ToolChangeCommandText();
    text.resize(TrimAsciiEnd(text, " ").size());
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    if (text.empty()) return;
    if (text.size() >= kToolChangeBytes) text.resize(kToolChangeBytes - 1);
    text.insert(text.begin(), ' ');
}
