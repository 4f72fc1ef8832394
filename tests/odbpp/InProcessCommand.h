#pragma once
// Runs an mvtool subcommand in the test's process: its exit code, and what
// it printed in `output`.

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mvtool/Commands.h"

namespace mivra::test {

inline int RunInProcess(int (*command)(const CommandArguments&, std::FILE*), const std::vector<std::string>& arguments,
                        std::string& output) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const int code = command(arguments, out);
    std::fclose(out);
    output.assign(text, size);
    std::free(text);
    return code;
}

}  // namespace mivra::test
