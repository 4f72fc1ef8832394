// List files as text: their encoding, fields, numbers and the small text
// routines the readers share.

#include "app/pnp/PnpText.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "app/core/Utf8Text.h"
#include "app/pnp/PickAndPlaceClass.h"

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their C1
// code points, as Windows converts them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-16 after its mark; an unpaired surrogate or an odd last byte gives
// U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, size_t begin, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Joins the two bytes at i in the file's byte order: 41 00 is U+0041 when the low byte comes
    // first. The byte at i + 1 must exist, which both callers check beforehand.
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    size_t i = begin;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half of the pair carries ten bits. D83D and DE00 give 0x10000 + 0xF400 +
                // 0x200, which is U+1F600. The extra step of two below passes the second half.
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Just the lone half is replaced; the unit after it is read on its own in the next turn.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        AppendUtf8(out, c);
    }
    if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// The length of the valid UTF-8 sequence at bytes[i] (a NUL counts as one
// byte), 0 when none starts there.
int SequenceAt(const std::string& bytes, size_t i) {
    if (bytes[i] == 0) return 1;
    // The sequence decoder stops at a NUL; copy at most four bytes so it
    // never reads past the text.
    char sequence[5] = {};
    // The zeros left in the buffer also end a sequence that the text breaks off, so it counts as
    // invalid.
    std::copy_n(bytes.data() + i, std::min<size_t>(4, bytes.size() - i), sequence);
    char32_t c;
    return DecodeUtf8Sequence(sequence, c);
}

bool IsUtf8Text(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const int length = SequenceAt(bytes, i);
        if (length == 0) return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

}  // namespace

// Turns a file's bytes into UTF-8. A byte order mark decides first; without one, text that is
// valid UTF-8 throughout is kept as it is, and anything else is read as Windows-1252. Testing for
// UTF-8 first matters, because Windows-1252 accepts any bytes and would garble it.
std::string DecodePnpText(const std::string& bytes) {
    auto starts = [&](std::initializer_list<unsigned char> mark) {
        return bytes.size() >= mark.size() &&
               std::equal(mark.begin(), mark.end(), bytes.begin(),
                          [](unsigned char m, char b) { return m == static_cast<unsigned char>(b); });
    };
    if (starts({0xEF, 0xBB, 0xBF})) {
        // Marked UTF-8 is taken as UTF-8; a byte that starts no valid
        // sequence becomes U+FFFD.
        std::string out;
        for (size_t i = 3; i < bytes.size();) {
            const int length = SequenceAt(bytes, i);
            if (length == 0) {
                AppendUtf8(out, 0xFFFD);
                // Moving on by a single byte lets the next valid sequence be found right after a
                // bad one.
                ++i;
            } else {
                out.append(bytes, i, static_cast<size_t>(length));
                i += static_cast<size_t>(length);
            }
        }
        return out;
    }
    if (starts({0xFF, 0xFE})) return Utf16ToUtf8(bytes, 2, false);
    if (starts({0xFE, 0xFF})) return Utf16ToUtf8(bytes, 2, true);
    if (IsUtf8Text(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // The byte must be unsigned, or values from 0x80 on could be negative and index before the
    // table. Byte 0x80 becomes U+20AC through the table, while 0xB5 is its own code point.
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            AppendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

bool ReadPnpTextFile(const std::string& path, std::string& text) {
    // Binary mode keeps the bytes as they are; newline translation would break UTF-16 text. On
    // failure the caller's text is left unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    text = DecodePnpText(bytes);
    return true;
}

// Gives the largest length within the limit that splits no UTF-8 sequence, by stepping back over
// continuation bytes. For the bytes 61 C3 A9 and a limit of 2, the cut falls to 1 and drops the
// whole second character.
size_t Utf8Cut(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

void CopyPnpField(char* target, size_t size, const std::string& text) {
    // One byte is held back for the terminator, so size must be at least 1. The rest of the target
    // is zeroed, which leaves no old bytes behind when whole arrays are copied later.
    const size_t n = Utf8Cut(text, size - 1);
    std::copy_n(text.data(), n, target);
    std::fill(target + n, target + size, '\0');
}

std::string CutLine(const std::string& line) {
    return line.substr(0, Utf8Cut(line, kPnpLineLimit));
}

bool NextField(const std::string& line, size_t& position, char separator, bool& last, std::string& out) {
    size_t start = position;
    while (start < line.size() && line[start] == ' ') ++start;
    bool quoted = false;
    size_t firstQuote = std::string::npos;
    size_t end = start;
    for (;; ++end) {
        // The limit is tested before the end of the line, so an overlong last field fails as well.
        // On failure position, last and out keep their old values.
        if (end - start >= kPnpFieldLimit + 1) return false;
        if (end >= line.size()) break;
        const char c = line[end];
        if (c == '"') {
            if (firstQuote == std::string::npos) firstQuote = end;
            quoted = !quoted;
            continue;
        }
        // A tab ends a field whatever the separator is, and inside quotes neither does.
        if (!quoted && (c == separator || c == '\t')) break;
    }
    const size_t from = firstQuote == std::string::npos ? start : firstQuote + 1;
    // Blanks that pad a field up to its separator are no part of it.
    size_t stop = end;
    while (stop > from && line[stop - 1] == ' ') --stop;
    out.assign(line, from, stop - from);
    // The closing quote goes when the field opened with one: "R1, R2" in quotes gives R1, R2
    // without them.
    if (firstQuote == start && !out.empty() && out.back() == '"') out.pop_back();
    // A separator at the very end of the line leaves last false, so the next call still delivers
    // the empty field after it.
    last = end >= line.size();
    position = last ? end : end + 1;
    return true;
}

// Unlike NextField, this splits at every single blank outside quotes, keeps the quotes in the
// token and shortens a long token instead of failing. position still moves past the whole token.
bool NextToken(const std::string& line, size_t& position, bool& last, std::string& out) {
    bool quoted = false;
    size_t end = position;
    while (end < line.size()) {
        const char c = line[end];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ') break;
        ++end;
    }
    out.assign(line, position, std::min(end - position, kPnpFieldLimit));
    out.resize(Utf8Cut(out, kPnpFieldLimit));
    last = end >= line.size();
    position = last ? end : end + 1;
    return true;
}

std::string PlaceList(const std::string& word, const std::vector<size_t>& numbers) {
    std::string text = word + (numbers.size() == 1 ? " " : "s ");
    for (size_t i = 0; i < numbers.size() && i < 5; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > 5) text += ", ...";
    return text;
}

long LeadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The value is capped at 2^31 after each digit, so no length of input can overflow it, and the
    // clamp below brings it into 32-bit range. Reading stops at the first other character: "12.7"
    // gives 12, and text without digits gives 0.
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 31);
    value = negative ? -value : value;
    return static_cast<long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A run of blanks becomes one blank, also at the start and end of the text; tabs are left alone.
std::string CollapseSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}
