#pragma once
// One G-code line being assembled: words each followed by one blank, then
// the line end; appended to GcodeBuffer with "N%i " before it when
// numbering is on.  The number is taken when the line is written, so a
// line left unwritten takes none and the numbers run on without gaps.  The
// text lives in the object (no allocation per line); a line that would
// outgrow it is cut, never overrun.

#include <cstdint>
#include <string_view>

class GcodeLine {
public:
    GcodeLine() = default;

    // Text as it stands (data, never a format).
    void Text(std::string_view text);
    // A letter and a number with `decimals` decimals, then a blank
    // ("X%.5f "); lengths and feeds in inches are converted for output by
    // the caller.
    void Word(char letter, double value, int decimals);
    void Motion(int number);  // "G%i "

    // Whether anything went in.
    bool HasWords() const { return length_ > 0; }
    int Length() const { return length_; }
    std::string_view View() const { return {text_, static_cast<size_t>(length_)}; }

    // Ends the line with "\r\n" over the last blank (move lines) or after it.
    void EndOverBlank();
    void EndKeepingBlank();
    // Appends it to GcodeBuffer, numbered when numbering is on.
    void Write() const;

private:
    static constexpr int kCapacity = 2048;
    char text_[kCapacity];
    int length_ = 0;
};

// The "N%i " of the next line number when numbering is on (the number is
// taken), else nothing.
void AppendLineNumber(std::string& text);
