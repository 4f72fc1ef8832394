#pragma once
// Subcommands of mvtool.  Each takes the arguments after its name, writes
// its result lines ("name value") to out, and returns the exit code; a
// failure prints one line "error TEXT" and returns 1.

#include <cstdio>
#include <string>
#include <vector>

using CommandArguments = std::vector<std::string>;

int GcodeCanonCommand(const CommandArguments& arguments, std::FILE* out);
int GerberInfoCommand(const CommandArguments& arguments, std::FILE* out);
int GerberRasterCommand(const CommandArguments& arguments, std::FILE* out);
int GcodeDemoCommand(const CommandArguments& arguments, std::FILE* out);
int TraceCommand(const CommandArguments& arguments, std::FILE* out);
int LpdCommand(const CommandArguments& arguments, std::FILE* out);
int IsolateCommand(const CommandArguments& arguments, std::FILE* out);

// Prints "error TEXT" and returns 1.
int CommandError(std::FILE* out, const std::string& text);
