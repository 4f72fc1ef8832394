#pragma once
// Runs of `mvtool odb-info`, and the jobs of the corpus it is run on.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

struct InfoRun {
    std::vector<std::string> lines;
    int exitCode;
};

// odb-info on the job with its temporary folder set; `prefix` goes before
// the command (another program that runs it).
inline InfoRun OdbInfo(const fs::path& job, const fs::path& temporary, const std::string& prefix = "") {
    const CommandResult result = RunCommand(prefix + "env MIVRA_TEMP_DIR=" + Quoted(temporary) + " " + MVTOOL_PATH +
                                            " odb-info " + Quoted(job) + " 2>/dev/null");
    InfoRun run{{}, result.exitCode};
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
}

// The job folders of the corpus (the parents of its "steps" folders).
inline std::vector<fs::path> CorpusJobs() {
    std::vector<fs::path> jobs;
    const auto corpus = CorpusPath("odbpp");
    if (!corpus) return jobs;
    for (const auto& entry : fs::recursive_directory_iterator(*corpus))
        if (entry.is_directory() && entry.path().filename() == "steps") jobs.push_back(entry.path().parent_path());
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

}  // namespace mivra::test
