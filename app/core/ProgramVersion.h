#pragma once
// The program's version text, read from its own version block: the value
// "FileVersion" cut at its first control character, at most 42 characters,
// with ".VRKE" appended (4.2.1.0 gives 4.2.1.0.VRKE).  Writers, the splash
// and about forms and the project file put it into their texts.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/TextBuffer.h"

constexpr int kVersionTextSize = 48;
constexpr int kVersionTextMaxChars = 42;
constexpr const char* kVersionTextSuffix = ".VRKE";
constexpr const char* kDefaultVersionText = "1.0.0.0";
constexpr const char* kVersionValueNames[] = {"FileVersion"};

// The program's version text.  The block is read once; when that fails the
// first call returns null and every later call the default "1.0.0.0".
const char* GetFileVersionText();
// The same, never null: a failed read names the default, as later calls do,
// so every file written in a run carries one version.
const char* FileVersionTextOrDefault();

// The version text made from a "FileVersion" value.
std::string VersionTextFromValue(std::string_view value);

// The version text of any program file; nothing when it has no version value.
std::optional<std::string> ReadFileVersionText(const std::string& programPath);

// Appends "<value>\r\n" for each version value of the program, or
// "Error <last error>\r\n" for a missing one; false (nothing appended) when
// the program has no version block.
bool ReadVersionBlockText(TextBuffer* out);
bool ReadVersionBlockTextOf(const std::string& programPath, TextBuffer* out);
// The same for the text of a block that was read; true.
bool AppendVersionValues(std::string_view blockText, TextBuffer* out);

// Test hook: forgets the text read, so that the next GetFileVersionText
// reads the block of programPath.
void ResetFileVersionTextForTesting(const std::string& programPath);
