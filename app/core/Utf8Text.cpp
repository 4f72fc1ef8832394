/*
 * Checks, converts and copies NUL-terminated text for the UTF-8 path layer. DecodeUtf8Sequence
 * holds the UTF-8 rules and CheckUtf8 walks a whole text with it, so UTF-8 and UTF-16 input is
 * proved valid before the encoders, which test nothing themselves, run over it. Failures go
 * through SetUtf8LayerError, whose 0 serves as false. The conversions create an ErrorStateGuard
 * first and must report success through its Result, otherwise the error pair is not put back.
 */
#include "app/core/Utf8Text.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "app/core/EConvertError.h"
#include "app/core/FileNameMatch.h"
#include "platform/AnsiCodePage.h"
#include "platform/LastError.h"

using namespace mivra::platform;

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks a text with the strict check; its byte length when valid.  Sets the
// error pair on failure.
bool CheckUtf8(const char* text, size_t& length) {
    // On failure length is not written, so it may be used only after a true result.
    if (!text) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    const char* cursor = text;
    char32_t codePoint;
    while (*cursor) {
        int step = DecodeUtf8Sequence(cursor, codePoint);
        if (step == 0) return SetUtf8LayerError(ERROR_NO_UNICODE_TRANSLATION, EINVAL);
        cursor += step;
    }
    length = static_cast<size_t>(cursor - text);
    return true;
}

}  // namespace

// Tests no range: a surrogate passed in would come out as three bytes that DecodeUtf8Sequence
// rejects. Example: U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

namespace {

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // Taking off 0x10000 leaves 20 bits, ten for each half. U+1F600 becomes 0xF600, giving
        // 0xD83D and 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// UTF-16 that passed IsValidUtf16 to UTF-8.
bool EncodeCheckedUtf16(const char16_t* text, std::string& utf8) {
    // Appends to utf8, so the callers empty it first.
    try {
        for (const char16_t* cursor = text; *cursor; ++cursor) {
            char32_t codePoint = *cursor;
            if (IsHighSurrogate(codePoint)) {
                // A checked text has a low surrogate after each high one, so this extra step
                // cannot land on the terminator. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                ++cursor;
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*cursor - 0xDC00u);
            }
            AppendUtf8(utf8, codePoint);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Drops the part already encoded, so a failure never hands back a shortened text.
        utf8.clear();
        return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
    }
}

}  // namespace

int SetUtf8LayerError(uint32_t windowsCode, int errnoValue) {
    SetLastError(windowsCode);
    errno = errnoValue;
    return 0;
}

ErrorStateGuard::ErrorStateGuard() : savedLastError_(GetLastError()), savedErrno_(errno) {}

ErrorStateGuard::~ErrorStateGuard() {
    // succeeded_ starts false, so leaving a function early without calling Result keeps the error
    // pair for the caller to read.
    if (succeeded_) {
        SetLastError(savedLastError_);
        errno = savedErrno_;
    }
}

int DecodeUtf8Sequence(const char* text, char32_t& codePoint) {
    // Read as unsigned because plain char may be signed, and bytes from 0x80 up would then fail
    // the range tests below.
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead == 0) return 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length;
    char32_t smallest;
    char32_t value;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. F5 and above
    // are refused below because they would start past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, smallest = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, smallest = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, smallest = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    // A terminator is not a continuation byte, so the walk never passes it.
    for (int i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // The lead byte alone cannot exclude these cases. E0 80 AF decodes to 0x2F, below the 0x800
    // minimum; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000. codePoint is set
    // only after this test.
    if (value < smallest || value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool IsValidUtf8(const char* text) {
    size_t length = 0;
    return CheckUtf8(text, length);
}

bool IsValidUtf16(const char16_t* text) {
    if (!text) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    for (const char16_t* cursor = text; *cursor; ++cursor) {
        if (IsHighSurrogate(*cursor)) {
            // Looking one unit ahead stays inside the text: after a final high surrogate it reads
            // the terminator, which is not a low surrogate, and so fails.
            if (!IsLowSurrogate(cursor[1])) return SetUtf8LayerError(ERROR_NO_UNICODE_TRANSLATION, EINVAL);
            ++cursor;
        } else if (IsLowSurrogate(*cursor)) {
            return SetUtf8LayerError(ERROR_NO_UNICODE_TRANSLATION, EINVAL);
        }
    }
    return true;
}

bool Utf8ToWideString(const char* text, std::u16string& wide) {
    ErrorStateGuard guard;
    wide.clear();
    size_t length = 0;
    if (!CheckUtf8(text, length)) return false;
    try {
        // The byte count is always enough: one to three bytes make one UTF-16 unit and four bytes
        // make two.
        wide.reserve(length);
        char32_t codePoint;
        for (const char* cursor = text; *cursor;) {
            // The step cannot be 0 here because CheckUtf8 accepted the text; a 0 would loop
            // forever.
            cursor += DecodeUtf8Sequence(cursor, codePoint);
            AppendUtf16(wide, codePoint);
        }
    } catch (const std::bad_alloc&) {
        wide.clear();
        return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
    }
    return guard.Result(true);
}

bool WideToUtf8String(const char16_t* text, std::string& utf8) {
    ErrorStateGuard guard;
    utf8.clear();
    if (!IsValidUtf16(text)) return false;
    return guard.Result(EncodeCheckedUtf16(text, utf8));
}

bool CodePageToUtf8(const char* text, unsigned codePage, std::string& utf8) {
    ErrorStateGuard guard;
    // The result is emptied before text is read, so text must not point into utf8.
    utf8.clear();
    if (!text) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    // Empty text succeeds before the code page is looked at, even for one that is not supported.
    if (!*text) return guard.Result(true);
    if (codePage == CP_UTF8) {
        size_t length = 0;
        if (!CheckUtf8(text, length)) return false;
        try {
            utf8.assign(text, length);
        } catch (const std::bad_alloc&) {
            return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
        }
        return guard.Result(true);
    }
    if (codePage != CP_ACP && codePage != kAnsiCodePage) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    std::u16string wide;
    try {
        if (!DecodeWindows1252(text, wide)) return SetUtf8LayerError(ERROR_NO_UNICODE_TRANSLATION, EINVAL);
    } catch (const std::bad_alloc&) {
        return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
    }
    // IsValidUtf16 is not needed here, as Windows-1252 has no characters in the surrogate range.
    return guard.Result(EncodeCheckedUtf16(wide.c_str(), utf8));
}

bool CopyUtf8Checked(const char* text, char* buffer, int size) {
    ErrorStateGuard guard;
    if (!buffer || size <= 0) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    size_t length = 0;
    if (!CheckUtf8(text, length)) {
        buffer[0] = '\0';
        return false;
    }
    // size counts the terminator: a name of 5 bytes needs a size of at least 6.
    if (length >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return SetUtf8LayerError(ERROR_INSUFFICIENT_BUFFER, ERANGE);
    }
    // memmove allows text and buffer to overlap; the extra byte is the terminator.
    std::memmove(buffer, text, length + 1);
    return guard.Result(true);
}

void CopyUtf8Text(char* buffer, const char* text, int size) {
    if (!CopyUtf8Checked(text, buffer, size)) throw EConvertError(kUtf8CopyErrorText);
}

int GetModuleFileNameUtf8(const void* /*module*/, char* buffer, int size) {
    ErrorStateGuard guard;
    if (!buffer || size <= 0) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    buffer[0] = '\0';
    constexpr size_t kFirstSize = 512;
    constexpr size_t kLargestSize = 32768;
    // Tries 512 bytes, then doubles up to 32768, seven tries at most.
    for (size_t capacity = kFirstSize; capacity <= kLargestSize; capacity *= 2) {
        std::vector<char> name;
        try {
            name.resize(capacity);
        } catch (const std::bad_alloc&) {
            return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
        }
        ssize_t length = readlink("/proc/self/exe", name.data(), capacity);
        if (length < 0) {
            SetLastErrorFromErrno();
            return 0;
        }
        // readlink cuts a long name silently and adds no terminator. A result that fills the whole
        // capacity may be cut, so it is retried with more room; a shorter one leaves space for the
        // terminator.
        if (static_cast<size_t>(length) < capacity) {
            name[static_cast<size_t>(length)] = '\0';
            // CopyUtf8Checked has already set the error pair and emptied buffer when it fails.
            if (!CopyUtf8Checked(name.data(), buffer, size)) return 0;
            guard.Result(true);
            return static_cast<int>(length);
        }
    }
    return SetUtf8LayerError(ERROR_INSUFFICIENT_BUFFER, ERANGE);
}
