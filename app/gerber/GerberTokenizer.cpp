/*
 * Cuts a layer's file into blocks and takes names, numbers and coordinates out of them. ReadBlock
 * fills the block buffer from the file and PopBlock fills it from the queue that PushBlock feeds;
 * both set the read position back to the start, and the readers then move it forward through that
 * one buffer. Coordinates are rebuilt from their digits by the number format, then scaled, offset
 * and turned into dots.
 */
#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/core/DebugLog.h"
#include "app/gerber/Gerber.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number as the C library's strtod reads it: an optional sign,
// digits with an optional point; conversion stops at the first character
// that does not fit, and nothing convertible gives 0.
double ParseDecimal(const char* text, int length) {
    const char* begin = text;
    const char* end = text + length;
    if (begin < end && *begin == '+') {
        ++begin;
        // from_chars takes a minus sign but no plus, so without this test "+-5" would read as -5.
        if (begin < end && (*begin == '+' || *begin == '-')) return 0.0;
    }
    double value = 0.0;
    auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

}  // namespace

// Outside a parameter section a '*' ends the block; between percent signs stars are kept and the
// closing '%' ends it. The opening '%' stays in the text, so "%MOIN*%" gives "%MOIN*". At the end
// of the file an unfinished block is still handed out, and the next call returns false.
bool Gerber::ReadBlock() {
    char* block = block_.get();
    blockLength_ = 0;
    readPosition_ = 0;
    block[0] = '\0';
    currentBlockText_.reset();
    for (;;) {
        int c = getc_unlocked(file_);
        if (c == EOF) {
            block[blockLength_] = '\0';
            return blockLength_ > 0;
        }
        ++bytesRead_;
        if (c == '\n') {
            ++lineNumber;
            continue;
        }
        if (c == '\r' || c == ' ') continue;
        if (c == '%') {
            if (parameterMode_) {
                parameterMode_ = false;
                break;
            }
            parameterMode_ = true;
        } else if (c == '*' && !parameterMode_) {
            break;
        }
        if (blockLength_ == 0) blockLine_ = lineNumber;
        block[blockLength_++] = static_cast<char>(c);
        // An overlong block is returned cut, and its remainder comes as the next block. The buffer
        // needs one more place than kMaxBlockLength for the closing zero.
        if (blockLength_ >= kMaxBlockLength) break;
    }
    block[blockLength_] = '\0';
    return true;
}

// At the end, or at a zero byte within the block, the position stays put, so further calls keep
// returning zero.
char Gerber::NextChar() {
    if (readPosition_ >= blockLength_) return '\0';
    char c = block_[readPosition_];
    if (c != '\0') ++readPosition_;
    return c;
}

bool Gerber::At(const char* text) const {
    size_t length = std::strlen(text);
    return readPosition_ + static_cast<int64_t>(length) <= blockLength_ &&
           std::memcmp(block_.get() + readPosition_, text, length) == 0;
}

// The whole run of digits, signs and points is consumed even if only its start converts: "5-3"
// gives 5 and both parts are passed.
double Gerber::ReadNumber() {
    const char* start = block_.get() + readPosition_;
    int length = 0;
    while (length < kMaxNumberLength && readPosition_ + length < blockLength_) {
        char c = start[length];
        if (!(IsDigit(c) || c == '+' || c == '-' || c == '.')) break;
        ++length;
    }
    readPosition_ += length;
    // Lets a caller tell an absent number from a written 0, as both return 0.
    numberMissing_ = length == 0 ? 1 : 0;
    return ParseDecimal(start, length);
}

int Gerber::ReadInt() {
    double value = ReadNumber();
    // Limits the value before the cast, which is undefined outside the range of int; both ends
    // return the same positive number.
    if (value >= 2147483640.0 || value <= -2147483640.0) return 2147483640;
    return static_cast<int>(value);
}

const char* Gerber::ReadName() {
    int length = 0;
    for (;;) {
        char c = NextChar();
        if (c == '\0') break;
        if (c == '*' || c == ',') {
            // Steps back so that the caller still finds the separator.
            --readPosition_;
            break;
        }
        if (length < kMaxNameLength) name_[length++] = c;
    }
    name_[length] = '\0';
    return name_;
}

// Mirroring comes after the incremental sum, which therefore stays unmirrored.
double Gerber::ReadCoordinate(int axis, bool absoluteMode) {
    const double value = ReadUnmirroredCoordinate(axis, absoluteMode);
    return (axis ? mirrorY : mirrorX) ? -value : value;
}

double Gerber::ReadUnmirroredCoordinate(int axis, bool absoluteMode) {
    const char* block = block_.get();
    double sign = 1.0;
    if (block[readPosition_] == '-') {
        sign = -1.0;
        ++readPosition_;
    }
    if (block[readPosition_] == '+') ++readPosition_;
    char digits[17];
    int count = 0;
    while (count < 17 && IsDigit(block[readPosition_])) digits[count++] = block[readPosition_++];
    if (count > 0 && block[readPosition_] == '.') {
        // A fraction written after a point is ignored; only the digit
        // string counts.
        ++readPosition_;
        while (IsDigit(block[readPosition_])) ++readPosition_;
    }
    // Digit counts come from the format block as written; keep them where
    // the 40-place text can hold them.
    int integerDigits = std::clamp(axis ? integerDigitsY : integerDigitsX, 0, 19);
    int decimalDigits = std::clamp(axis ? decimalDigitsY : decimalDigitsX, 0, 19);
    // Places the digits start after the first integer place. In a 2.4 format "12345" gets pad 1
    // and reads as 1.2345; with 'T' it gets pad 0 and reads as 12.345.
    int pad = zeroOmission == 'T' ? 0 : integerDigits + decimalDigits - count;
    double value = 0.0;
    // Two spare places stand before the integer digits, so two digits too many still fit:
    // "12345678" in 2.4 reads as 1234.5678.
    if (pad < -2) {
        // The digits cannot be placed: the value reads as 0.  Such a file is
        // most likely read with the wrong format, so it counts against it.
        ++unknownCharacters;
        DebugPrintf("Gerber: line %d: coordinate with %d digits does not fit the format %d.%d\r\n", blockLine_ + 1,
                    count, integerDigits, decimalDigits);
        Warn("coordinates with more digits than the number format allows read as 0");
    } else {
        if (zeroOmission == 'T' && count > integerDigits + decimalDigits) {
            DebugPrintf("Gerber: line %d: digits beyond the format %d.%d dropped\r\n", blockLine_ + 1, integerDigits,
                        decimalDigits);
        }
        char places[40];
        std::memset(places, '0', sizeof places);
        std::memcpy(places + 2 + pad, digits, std::min(count, 38 - pad));
        // Needs at most 2 + 19 + 1 + 19 = 41 characters.
        char number[42];
        int length = 0;
        for (int i = 0; i < 2 + integerDigits; ++i) number[length++] = places[i];
        number[length++] = '.';
        for (int i = 0; i < decimalDigits; ++i) number[length++] = places[2 + integerDigits + i];
        std::from_chars(number, number + length, value);
    }
    value = sign * (axis ? scaleB : scaleA) * value + (axis ? offsetB : offsetA);
    if (!inch) value *= 0.03937007874015748;
    value *= dotsPerInch;
    // An incremental value is a step added to the axis's running sum, kept in dots; absolute reads
    // leave that sum alone.
    if (!absoluteMode) {
        double& accumulator = axis ? incrementalY : incrementalX;
        accumulator += value;
        value = accumulator;
    }
    return value;
}

// Only the pointer is queued, so the text must live until PopBlock copies it. When the queue is
// full the block is dropped.
void Gerber::PushBlock(const char* text) {
    if (pendingCount_ < kMaxPendingBlocks) pending_[pendingCount_++] = text;
}

// Takes the oldest block first. The block line is not changed, so messages name the line of the
// last block read from the file.
bool Gerber::PopBlock() {
    if (pendingCount_ == 0) return false;
    const char* text = pending_[0];
    size_t length = std::min(std::strlen(text), static_cast<size_t>(kMaxBlockLength));
    std::memcpy(block_.get(), text, length);
    block_[length] = '\0';
    blockLength_ = static_cast<int32_t>(length);
    readPosition_ = 0;
    currentBlockText_.reset();
    std::memmove(pending_, pending_ + 1, sizeof(pending_[0]) * (pendingCount_ - 1));
    --pendingCount_;
    return true;
}
