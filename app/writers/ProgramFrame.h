#pragma once
// The frame of every G-code program file: the header (version comment,
// the HEADER.GC template, absolute mode, units, begin marker) and the footer
// (retract, end marker, the FOOTER.GC template or a stop sequence).  The
// tool headers that open each operation are CNCVector::WriteToolHeader and
// CNCVector::WriteRuboutHeader.
//
// Template lines are data: each is written as it stands (a "%" included),
// cut to its first 253 characters, trailing blanks removed, empty lines
// skipped.  A template that cannot be read counts as empty.

#include <string>
#include <vector>

#include "app/core/ProductTexts.h"  // kReleaseDateText

constexpr const char* kHeaderTemplateName = "HEADER.GC";
constexpr const char* kFooterTemplateName = "FOOTER.GC";
constexpr int kTemplateLineLimit = 253;
constexpr const char* kBuildTagText = "Linux";

// Starts a program: resets the writer state (line numbers from 0, every
// remembered value unknown).
void WriteGCodeHeader();
// Ends a program.
void WriteGCodeFooter();

// The usable lines of a template in the data folder, in order.
std::vector<std::string> ReadTemplateLines(const char* name);
