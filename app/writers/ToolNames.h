#pragma once
// Names of tool types and operations, the job's tool numbers and the
// comment rule of tool texts, as the tool tables and the job set-up give
// them to the writers.

#include <cstdint>
#include <string>

// "undefined", "Drill bit", "Router bit", "Stub End Mill", "V10" .. "V120";
// "unknown" for any other code.
const char* ToolTypeName(int32_t type);

// 1 "Insulate", 2 "Rubout", 4 "Drill", 8 "Cut", 43 "Stencil", 47 "All",
// 128 "Marking Drill", 256 "Drill EP", 512 "Final Cut"; null otherwise.
const char* OperationName(int32_t operation);
// The names of the operations in the flags, joined by ',': the table is
// walked in order and each entry sharing a bit with the flags still left is
// named and its flags taken away (0x2F: "Insulate,Rubout,Drill,Cut,Stencil");
// exactly 0x4 is "Drill".
std::string OperationList(int32_t flags);
// The tool types that suit an operation, and the operations a type suits.
int32_t OperationTypeMask(int32_t operation);
int32_t TypeOperationMask(int32_t type);

// Parentheses would end a G-code comment and a control character (a line
// break above all) would end its line, so that the rest is read as code:
// "(" becomes "{", ")" "}" and a control character a blank, in place.
// Returns the text.
char* SanitizeGCodeComment(char* text);

// The number the programs call a tool key's tool by when the tool has no
// number of its own (CalledNumberOfKey): insulation slot i, drill and
// rub-out entry i at place i, the cut, stencil, marking drill and drill EP
// tools at place 0.  False (number unchanged) for any other key, the final
// cut tool among them.
bool ResolveToolNumber(int32_t key, int32_t* operationIndex, int32_t* toolNumber);
// The number the programs call a key's tool by: the open set's number for
// the tool (ToolNumberInSet); outside a set the number of a tool without one
// of its own, CalledToolNumber(0, place).
int32_t CalledNumberOfKey(int32_t key, int32_t place);
