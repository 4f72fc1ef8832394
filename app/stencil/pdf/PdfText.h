#pragma once
// The number and text forms of the stencil report's PDF writer: numbers as
// PDF prints them (never in the locale's form), strict UTF-8 report texts
// as UTF-16 code units and back, PDF text strings, and whole writes of a
// byte string to the output stream.  Every failure is a std::runtime_error
// with one fixed English sentence.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace StencilReport {

// A value from -1e12 to 1e12 with at most eight decimals, trailing zeros
// and a trailing point removed, never "-0"; "Invalid PDF coordinate." for
// NaN and for values beyond that range.
std::string FormatPdfNumber(double value);
// "%u".
std::string FormatPdfUnsigned(uint32_t value);
// Upper-case hexadecimal, zero-filled to `digits`.
std::string FormatPdfHex(uint32_t value, int digits);

// Strict UTF-8 to UTF-16: a bad lead or continuation byte or a cut
// sequence fails with "Invalid UTF-8 report text."; an overlong form, a
// surrogate value or a value above U+10FFFF with "Invalid Unicode report
// text.".  Values above U+FFFF become surrogate pairs.
std::u16string DecodeReportUtf8(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, as the system
// conversion does.  Fails with "Cannot encode report text as UTF-8." only
// when a non-empty text gives nothing.
std::string EncodeReportUtf8(std::u16string_view text);
// "<FEFF" and each code unit of the decoded text as four upper-case
// hexadecimal digits, then ">": a PDF text string in UTF-16BE.
std::string PdfUnicodeHexString(std::string_view text);

constexpr char kPdfWriteFailed[] = "PDF write failed.";
// Writes all of `bytes` in one call; "PDF write failed." when the stream
// took fewer.
void WritePdfBytes(std::ostream& out, std::string_view bytes);

}  // namespace StencilReport
