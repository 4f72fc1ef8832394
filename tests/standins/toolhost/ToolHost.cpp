// toolhost --profile pads --scenario FILE
// toolhost --profile diptrace ... (DipTraceHost.cpp)
// Runs the profile until it is ended (SIGTERM) or, at the latest, after ten
// minutes, so that no stand-in outlives a test run.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/standins/toolhost/DipTraceHost.h"
#include "tests/standins/toolhost/PadsProfile.h"

int main(int argc, char** argv) {
    std::string profile, scenario;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--profile") == 0) profile = argv[i + 1];
        if (std::strcmp(argv[i], "--scenario") == 0) scenario = argv[i + 1];
    }
    if (profile == "pads") return toolhost::RunPadsProfile(scenario);
    if (profile == "diptrace") return toolhost::diptrace::RunDipTraceProfile(argc, argv);
    std::fprintf(stderr, "toolhost: unknown profile\n");
    return 2;
}
