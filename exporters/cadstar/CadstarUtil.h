#pragma once
// The small operations that every run of the CADSTAR exporter and the CADSTAR
// set-up program share: text conversion, the per-user data folder, the
// program's own path, run identifiers, guarded reads and writes of files,
// SHA-256 digests, version-block fields and native ODB++ matrix text.
//
// Every failure throws std::runtime_error with one fixed English sentence
// (std::filesystem::filesystem_error where the file-system library reports
// it).  Paths are UTF-8.  No operation keeps state or leaves a descriptor
// open.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/AsciiText.h"

namespace cadstar {

// Throws std::runtime_error with the message: the form every failure of the
// exporter and the set-up program takes.
[[noreturn]] void Fail(const std::string& message);

// The largest file a caller of ReadFileBounded reads (run files, DRC files,
// journals).
constexpr std::uint64_t kMaxRunFileBytes = 8'000'000;

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

// <local application data>/Torvane/CadstarOdbExport (not created here).
std::string DataFolder();

// The running program's own file.
std::string ExecutablePath();

// 32 upper-case hexadecimal digits of a new random GUID.
std::string NewRunId();

// Throws "Symbolic link is not allowed" when the absolute, lexically normal
// form of path, or one of its existing ancestors, is a symbolic link.  Parts
// that do not exist yet are passed over; mount points are ordinary folders.
void AbsolutePathNoReparse(const std::string& path);

// The whole file, which must be a regular file of at most maxBytes.
std::string ReadFileBounded(const std::string& path, std::uint64_t maxBytes);

// Creates path (it must not exist) with exactly these bytes, flushed to disk.
void WriteNewFile(const std::string& path, std::string_view bytes);

// Writes the bytes to "<target>.<run id>.tmp" and renames that to target
// without ever replacing an existing target ("Cannot publish new result";
// the temporary file then stays).
void PublishFile(const std::string& target, std::string_view bytes);

// Throws "Missing/empty native data" unless path is a regular file (and, with
// nonEmpty, holds at least one byte).
void RequireNativeFile(const std::string& path, bool nonEmpty);

// 64 upper-case hexadecimal digits of the SHA-256 of the file.
std::string Sha256File(const std::string& path);

// A field ("ProductName", "OriginalFilename", "FileVersion") of a program's
// version block: the string table of its first translation in a PE file, the
// program's version block in an ELF file.
std::string ReadVersionField(const std::string& executablePath, const std::string& field);

// The value of the first line "key=value" of an ODB++ matrix record (lines
// trimmed of blank, tab, CR and LF; the key compared exactly).
std::string ReadMatrixField(std::string_view record, std::string_view key);

// A step or layer name of a native ODB++ job as one path component; refuses
// empty names, "." and "..", control bytes, '/', ':' and '\'.
std::string CheckMatrixName(std::string_view name);

// The text with ASCII letters A-Z lowered (file names that Windows compares
// ignoring case: "desedit.exe", "gw2odb.exe", ".pcb").
using mivra::platform::AsciiLower;

// True for exactly 32 characters of "0"-"9" and "A"-"F".
bool IsRunIdentifier(std::string_view text);

}  // namespace cadstar
