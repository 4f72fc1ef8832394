#pragma once
// The G-code output dialog's rules without its window: the machine tool
// number each tool key resolves to, which tools count as the same tool,
// the renumbering and check of the tool numbers of the job's tool rows, and
// the texts the dialog stores (file extension, name prefix).  Tool rows
// are tool keys; their records are read and stored through GetToolByKey /
// SetToolByKey, so every change lands in the job's tools at once.

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/ToolRecord.h"
#include "app/writers/CalledToolNumber.h"  // SameTool

// The tool class (0 insulation, 1 drill, 2 cut, 3 rub-out, 4 stencil) and
// the number the programs call the key's tool by when it has none of its
// own (CalledToolNumber at the tool's place among its program's tools); false for a
// key that resolves to none (a rub-out or drill entry that cannot be read,
// an unknown kind).
bool ResolveToolNumber(int32_t key, int32_t& toolClass, int32_t& number);

// The keys of the job's tools as the dialog lists them: the enabled
// insulation slots, the cut tool, the usable rub-out tools, the project
// drill tools, the marking drill when "SDE" is on.
std::vector<int32_t> ProjectToolKeys(bool markingDrill);

// Every row numbered below `first` gets one above the highest number in
// use, then the later of two different tools sharing a number does; `text`
// lists each change.  False when a row cannot be read.
bool RenumberTools(const std::vector<int32_t>& rows, int32_t first, int& count, std::string& text);

// Every row takes the number its programs call it by (ResolveToolNumber: the
// open set's number for it); false when a row cannot be read.
bool NumberToolsAsCalled(const std::vector<int32_t>& rows);

// The problems of the numbering: numbers below `first`, one number for
// different tools, different numbers for the same tool; `firstProblem` the
// first row with one (-1 for none).  False when a row cannot be read.
bool CheckToolNumbers(const std::vector<int32_t>& rows, int32_t first, int& count, std::string& text,
                      int& firstProblem);

// The extension as stored: trimmed, without a leading dot, at most 31
// characters, file-name unsafe characters as '~' (".nc " → "nc").
std::string StoredExtension(const std::string& typed);
// A name prefix as stored: file-name unsafe characters as '~'.
std::string StoredNamePrefix(const std::string& typed);
// The name prefix of "Use current project name": the project file's base
// name made file-name safe; empty for no project and for "Mivra".
std::string ProjectNamePrefix(const std::string& projectPath);
