#pragma once
// The text half of the UTF-8 path layer.  Every name inside the program is a
// NUL-terminated UTF-8 string; these routines check UTF-8 and UTF-16 strictly
// (no overlong forms, no surrogates in UTF-8, no unpaired surrogates in
// UTF-16, nothing above U+10FFFF), convert between them and from the ANSI code
// page, and copy names into fixed buffers without ever cutting them.
//
// Failures are reported by the result and by the error pair: the thread's
// last-error code (mivra::platform::GetLastError) and errno.  A conversion
// that succeeds leaves both as they were before the call.  Only CopyUtf8Text
// throws.  All routines are reentrant.

#include <cstdint>
#include <string>

// Sets the last-error code and errno; returns 0.
int SetUtf8LayerError(uint32_t windowsCode, int errnoValue);

// Saves the last-error code and errno; when the guarded operation reports
// success, the destructor puts both back, so only failures are visible.
class ErrorStateGuard {
public:
    ErrorStateGuard();
    ~ErrorStateGuard();
    ErrorStateGuard(const ErrorStateGuard&) = delete;
    ErrorStateGuard& operator=(const ErrorStateGuard&) = delete;

    // Records the outcome and passes it through: `return guard.Result(ok);`
    bool Result(bool succeeded) {
        succeeded_ = succeeded;
        return succeeded;
    }

private:
    uint32_t savedLastError_;
    int savedErrno_;
    bool succeeded_ = false;
};

// Appends the UTF-8 form of one code point, which the caller has checked.
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes the strict UTF-8 sequence at `text`: its length in bytes (1 to 4),
// or 0 when the bytes there are not a valid sequence.  A terminator ends any
// sequence and is itself not a sequence (0).
int DecodeUtf8Sequence(const char* text, char32_t& codePoint);

bool IsValidUtf8(const char* text);
bool IsValidUtf16(const char16_t* text);

bool Utf8ToWideString(const char* text, std::u16string& wide);
bool WideToUtf8String(const char16_t* text, std::string& utf8);

// Code pages: CP_UTF8 (65001), the ANSI code page (CP_ACP or 1252).  Any
// other fails with ERROR_INVALID_PARAMETER.
bool CodePageToUtf8(const char* text, unsigned codePage, std::string& utf8);

// Copies a valid UTF-8 text with its terminator into buffer[size]; on any
// failure a usable buffer is left empty.
bool CopyUtf8Checked(const char* text, char* buffer, int size);

// As CopyUtf8Checked, but throws EConvertError on failure.
void CopyUtf8Text(char* buffer, const char* text, int size);

constexpr const char* kUtf8CopyErrorText = "Invalid or too long UTF-8 file name";

// The program's own file name (the program is its only module, so `module`
// is not looked at); its UTF-8 length, or 0 (buffer emptied when too small).
int GetModuleFileNameUtf8(const void* module, char* buffer, int size);
