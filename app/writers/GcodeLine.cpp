/*
 * Assembles a line in a fixed buffer and hands it to the shared G-code buffer. Words go in first,
 * then one of the two End calls, then Write, which does not add a line end itself. The line
 * counter lives in WriterGlobals.State and is shared with AppendLineNumber, so both routes
 * continue one sequence.
 */
#include "app/writers/GcodeLine.h"

#include <cstring>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/WriterGlobals.h"

namespace {

int32_t TakeLineNumber() {
    GCodeWriterState& state = WriterGlobals.State;
    // Stepped before use: from 0 with a step of 10, the first number is 10.
    state.LineNumber += WriterGlobals.Format.StepN;
    return state.LineNumber;
}

}  // namespace

void GcodeLine::Text(std::string_view text) {
    // At length 2040 only 6 more characters fit; the rest of the text is dropped.
    size_t room = static_cast<size_t>(kCapacity - 2 - length_);  // the line end always fits
    size_t count = text.size() < room ? text.size() : room;
    std::memcpy(text_ + length_, text.data(), count);
    length_ += static_cast<int>(count);
}

void GcodeLine::Word(char letter, double value, int decimals) {
    char number[kFixedTextSize + 2];
    number[0] = letter;
    int length = 1 + FormatFixed(number + 1, value, decimals);
    number[length++] = ' ';
    Text({number, static_cast<size_t>(length)});
}

void GcodeLine::Motion(int number) {
    char word[24] = "G";
    int length = 1 + FormatInteger(word + 1, number);
    word[length++] = ' ';
    Text({word, static_cast<size_t>(length)});
}

void GcodeLine::EndOverBlank() {
    if (length_ > 0 && text_[length_ - 1] == ' ') --length_;
    EndKeepingBlank();
}

void GcodeLine::EndKeepingBlank() {
    text_[length_++] = '\r';
    text_[length_++] = '\n';
}

void GcodeLine::Write() const {
    if (WriterGlobals.Format.IncludeN) {
        char number[kFixedTextSize + 2] = "N";
        int length = 1 + FormatInteger(number + 1, TakeLineNumber());
        number[length++] = ' ';
        AppendGcodeBuffer(number, length);
    }
    AppendGcodeBuffer(text_, length_);
}

void AppendLineNumber(std::string& text) {
    if (!WriterGlobals.Format.IncludeN) return;
    text += 'N';
    AppendInteger(text, TakeLineNumber());
    text += ' ';
}
