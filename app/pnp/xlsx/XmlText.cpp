/*
 * Turns the raw bytes of a part into checked UTF-16 text and resolves the references in slices of
 * such text. DecodeXmlBytes picks a decoder by the byte-order mark; both decoders feed code points
 * to one DecodedText, which validates them, folds line ends and writes into a buffer sized
 * beforehand. DecodeXmlText is a separate step on text already decoded, so a CR that comes from a
 * reference is not folded. Refusals leave through Require as exceptions.
 */
#include "app/pnp/xlsx/XmlText.h"

#include <stdexcept>
#include <utility>

#include "app/core/HugePages.h"

namespace pnp_xlsx {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// The longest reference name between '&' and ';'.
constexpr size_t kMaxEntityName = 30;

bool IsXmlChar(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= kMaxCodePoint;
}

// The decoded units of a part, written in place: every CR LF and lone CR
// become one LF as they are written, so no CR reaches the text.
class DecodedText {
public:
    // capacity must be an upper bound on the units written, because the writes below index text
    // without a check. Reserving first fixes the block's address, so the huge-page advice is given
    // before resize touches the pages.
    explicit DecodedText(size_t capacity) {
        text.reserve(capacity);
        mivra::AdviseHugePages(text.data(), capacity * sizeof(char16_t));
        text.resize(capacity);
    }

    void Put(uint32_t codePoint) {
        // These code points are valid and take one unit, so they skip the scratch string; CR is
        // among them and is folded by PutUnit.
        if (codePoint < 0xD800 && (codePoint >= 0x20 || IsXmlSpace(static_cast<char16_t>(codePoint)))) {
            PutUnit(static_cast<char16_t>(codePoint));
            return;
        }
        const size_t before = scratch.size();
        AppendXmlChar(scratch, codePoint);
        for (size_t i = before; i < scratch.size(); ++i) PutUnit(scratch[i]);
        scratch.clear();
    }

    // A character from U+0020 to U+007F, which needs no check.
    void PutPrintableAscii(char16_t unit) {
        // Without this reset, an LF after CR and "a" would be taken for the second half of a CR LF
        // and lost.
        afterReturn = false;
        text[length++] = unit;
    }

    std::u16string Take() {
        text.resize(length);
        return std::move(text);
    }

private:
    // A CR is written at once as LF and remembered, and an LF directly behind it is dropped. CR CR
    // LF thus gives two LFs, one for each CR.
    void PutUnit(char16_t unit) {
        const bool lineFeedAfterReturn = afterReturn && unit == u'\n';
        afterReturn = unit == u'\r';
        if (lineFeedAfterReturn) return;
        text[length++] = afterReturn ? u'\n' : unit;
    }

    std::u16string text;
    std::u16string scratch;
    size_t length = 0;
    bool afterReturn = false;
};

void DecodeUtf16(std::string_view bytes, bool bigEndian, DecodedText& out) {
    Require(bytes.size() % 2 == 0, "Odd UTF-16 byte count");
    const auto unitAt = [&](size_t i) -> uint32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            Require(i + 4 <= bytes.size(), "Truncated UTF-16 surrogate");
            const uint32_t low = unitAt(i + 2);
            Require(low >= 0xDC00 && low <= 0xDFFF, "Invalid UTF-16 surrogate");
            // Each half carries 10 bits: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
            out.Put(((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
            i += 2;
        } else {
            // A low surrogate without a high one before it also comes here; Put refuses it as no
            // XML character.
            out.Put(unit);
        }
    }
}

void DecodeUtf8(std::string_view bytes, DecodedText& out) {
    size_t i = 0;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead >= 0x20 && lead < 0x80) {
            out.PutPrintableAscii(lead);
            ++i;
            continue;
        }
        // The lead byte gives the count of bytes to follow, its own payload bits and the smallest
        // value that needs this length. 0xC0 and 0xC1 could start only overlong forms, and 0xF5
        // upward would pass U+10FFFF, so they are refused.
        size_t continuations = 0;
        uint32_t value = 0;
        uint32_t smallest = 0;
        if (lead < 0x80) {
            value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1, value = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2, value = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3, value = lead & 0x07, smallest = 0x10000;
        } else {
            Require(false, "Invalid UTF-8 lead byte");
        }
        // The remainder includes the lead byte, hence the strict comparison: a three-byte form
        // needs 2 < 3.
        Require(continuations < bytes.size() - i, "Truncated UTF-8");
        for (size_t k = 1; k <= continuations; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            Require(next >= 0x80 && next <= 0xBF, "Invalid UTF-8 continuation");
            value = value << 6 | (next & 0x3F);
        }
        // E0 80 AF would give 0x2F, which fits in one byte, and is refused.
        Require(value >= smallest, "Overlong UTF-8");
        out.Put(value);
        i += continuations + 1;
    }
}

// The value of a character reference (the name behind '#'), or a failure.
uint32_t CharacterReference(std::u16string_view name) {
    const bool hex = name.size() >= 2 && name[1] == u'x';
    const size_t first = hex ? 2 : 1;
    Require(first < name.size(), "Empty XML character reference");
    const uint32_t base = hex ? 16 : 10;
    uint32_t value = 0;
    for (size_t i = first; i < name.size(); ++i) {
        const char16_t unit = name[i];
        uint32_t digit = base;
        if (unit >= u'0' && unit <= u'9') {
            digit = unit - u'0';
        } else if (hex && unit >= u'a' && unit <= u'f') {
            digit = unit - u'a' + 10;
        } else if (hex && unit >= u'A' && unit <= u'F') {
            digit = unit - u'A' + 10;
        }
        // The bound is tested before multiplying, so value can neither pass U+10FFFF nor wrap. In
        // hex, 0x10FFF followed by F is the last accepted step, since (0x10FFFF - 15) / 16 is
        // 0x10FFF.
        Require(digit < base && value <= (kMaxCodePoint - digit) / base, "Invalid XML character reference");
        value = value * base + digit;
    }
    return value;
}

}  // namespace

void Require(bool condition, const char* message) {
    if (!condition) throw std::runtime_error(message);
}

void AppendXmlChar(std::u16string& text, uint32_t codePoint) {
    Require(IsXmlChar(codePoint), "Invalid XML character");
    if (codePoint <= 0xFFFF) {
        text.push_back(static_cast<char16_t>(codePoint));
    } else {
        text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        // 0x10000 has no bits among the low ten, so it need not be subtracted here.
        text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

std::u16string DecodeXmlBytes(std::string_view bytes) {
    // A UTF-8 byte or two UTF-16 bytes give at most one unit.
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        DecodedText text(bytes.size() / 2);
        DecodeUtf16(bytes, bytes[0] == '\xFE', text);
        return text.Take();
    }
    DecodedText text(bytes.size());
    DecodeUtf8(bytes, text);
    return text.Take();
}

std::u16string DecodeXmlText(std::u16string_view raw, bool normalizeSpace) {
    if (!normalizeSpace && raw.find(u'&') == std::u16string_view::npos) return std::u16string(raw);
    std::u16string text;
    text.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const char16_t unit = raw[i];
        if (unit != u'&') {
            text.push_back(normalizeSpace && IsXmlSpace(unit) ? u' ' : unit);
            ++i;
            continue;
        }
        // Searches 31 units at most, the longest name and its semicolon, so a stray '&' fails
        // without a scan of the whole rest.
        const size_t semicolon = raw.substr(i + 1, kMaxEntityName + 1).find(u';');
        Require(semicolon != std::u16string_view::npos, "Invalid XML entity");
        const size_t end = i + 1 + semicolon;
        const std::u16string_view name = raw.substr(i + 1, end - i - 1);
        if (name == u"amp") {
            text.push_back(u'&');
        } else if (name == u"lt") {
            text.push_back(u'<');
        } else if (name == u"gt") {
            text.push_back(u'>');
        } else if (name == u"quot") {
            text.push_back(u'"');
        } else if (name == u"apos") {
            text.push_back(u'\'');
        } else {
            Require(name.size() >= 2 && name[0] == u'#', "Unsupported XML entity (DTD disabled)");
            // The result is appended as it is and not scanned again: "&#10;" stays an LF even when
            // spaces are normalised, and "&amp;lt;" gives "&lt;", not "<".
            AppendXmlChar(text, CharacterReference(name));
        }
        i = end + 1;
    }
    return text;
}

bool IsXmlSpace(char16_t unit) {
    return unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ';
}

std::u16string_view TrimXmlSpace(std::u16string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsXmlSpace(text[first])) ++first;
    while (last > first && IsXmlSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::u16string AsciiToWide(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    // The cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (const char byte : text) wide.push_back(static_cast<unsigned char>(byte));
    return wide;
}

}  // namespace pnp_xlsx
