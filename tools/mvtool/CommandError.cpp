/*
 * Prints a failure line and yields exit code 1 for callers to return.
 */
#include <cstdio>
#include <string>

#include "tools/mvtool/Commands.h"

int CommandError(std::FILE* out, const std::string& text) {
    std::fprintf(out, "error %s\n", text.c_str());
    return 1;
}
