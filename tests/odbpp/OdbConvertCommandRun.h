#pragma once
// Runs mvtool odb-convert with its temporary folder in the test's folder:
// the lines it printed and its exit code.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/CommandRun.h"

namespace mivra::test {

struct ConvertRun {
    std::vector<std::string> lines;
    int exitCode;
};

inline ConvertRun OdbConvert(const fs::path& temporary, const std::string& arguments, const std::string& prefix = "") {
    fs::create_directories(temporary);
    const CommandResult result = RunCommand(prefix + "env MIVRA_TEMP_DIR=" + Quoted(temporary) + " " + MVTOOL_PATH +
                                            " odb-convert " + arguments + " 2>/dev/null");
    ConvertRun run{{}, result.exitCode};
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
}

}  // namespace mivra::test
