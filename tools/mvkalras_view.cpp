// Debug-log viewer: creates the mailslot "MVKALRAS" and prints every message
// that arrives, as it arrives.  Stops on SIGINT/SIGTERM, or after --seconds N.
//   mvkalras_view [--seconds N] [--name SLOT]

#include "platform/Mailslot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace {
// Options are parsed first, then the signal handlers are set, the mailslot is created and main
// loops over reads. The handler only sets a flag, which the loop tests between reads, so a signal
// ends in a normal return.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Seconds on the monotonic clock, so setting the system time cannot shorten or stretch the
// --seconds limit.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

int main(int argc, char** argv) {
    std::string name = "MVKALRAS";
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        // atof gives 0 for text that is not a number, so the loop then ends before its first read;
        // a negative value means no limit.
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--name") && i + 1 < argc) name = argv[++i];
        else {
            std::fprintf(stderr, "usage: mvkalras_view [--seconds N] [--name SLOT]\n");
            return 2;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    mivra::platform::MailslotServer slot;
    if (!slot.Create(name, 368)) {
        std::fprintf(stderr, "error cannot create mailslot %s\n", name.c_str());
        return 1;
    }
    std::fprintf(stderr, "listening on %s\n", mivra::platform::MailslotPath(name).c_str());
    double end = seconds >= 0 ? Now() + seconds : 0;
    while (!stopRequested && (seconds < 0 || Now() < end)) {
        auto message = slot.Read(100);
        if (!message) continue;
        std::fwrite(message->data(), 1, message->size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
