// Stand-in for `kicad-cli pcb export odb`.
//
// It accepts exactly
//   pcb export odb --compression zip --units mm --precision 6 -o ZIP BOARD
// run in the folder of BOARD (else it prints "unexpected command line" and
// ends with 2).  It appends its arguments and working folder, one per line,
// to $KICAD_CLI_STANDIN_LOG when that is set.  $KICAD_CLI_STANDIN_SCENARIO:
//   ok (default)  writes the job of BOARD to ZIP, exit 0: the job folder
//                 $KICAD_CLI_STANDIN_JOB (a folder holding the job root
//                 "odb") marked for BOARD (tests/support/BoardJob.h) and
//                 zipped with zip(1) in a work folder beside ZIP that is
//                 gone before it ends; without that variable the archive
//                 $KICAD_CLI_STANDIN_ZIP as it is
//   fail          prints $KICAD_CLI_STANDIN_OUTPUT_BYTES bytes of output
//                 (default 100) ending in "END-OF-OUTPUT", exit 3
//   fail-in:DIR   fails as above when ZIP lies in DIR, else as ok
//   fail-after-job  writes ZIP as ok, then fails as above
//   segv          ends by SIGSEGV
//   nozip         exit 0 without writing
//   empty         writes an empty ZIP, exit 0
//   garbage       writes a ZIP of bytes that are no archive, exit 0 (the
//                 exporter hands it over; Mivra cannot read it)
// $KICAD_CLI_STANDIN_SLEEP_MS makes it wait that long first (for pictures
// of the exporter's window while it works).

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/BoardJob.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int Fail() {
    const std::string bytes = Environment("KICAD_CLI_STANDIN_OUTPUT_BYTES");
    const long total = bytes.empty() ? 100 : std::atol(bytes.c_str());
    const std::string marker = "END-OF-OUTPUT";
    std::string line = "Error: plotting failed on layer F.Cu\n";
    long written = 0;
    while (written + static_cast<long>(marker.size()) < total) {
        const long chunk =
            std::min<long>(static_cast<long>(line.size()), total - written - static_cast<long>(marker.size()));
        std::fwrite(line.data(), 1, static_cast<size_t>(chunk), stdout);
        written += chunk;
    }
    std::fwrite(marker.data(), 1, marker.size(), stdout);
    std::fflush(stdout);
    return 3;
}

// The given job marked for `board`, zipped as kicad-cli zips it: the job
// root "odb" at the top of the archive.
int WriteJobOfBoard(const std::string& job, const std::string& board, const std::string& zip) {
    namespace fs = std::filesystem;
    const fs::path work = zip + ".standin-" + std::to_string(getpid());
    std::error_code error;
    fs::remove_all(work, error);
    fs::create_directories(work, error);
    if (!mivra::test::WriteJobForBoard(fs::path(job) / "odb", work / "odb", board)) {
        std::fprintf(stderr, "cannot make the job of %s\n", board.c_str());
        return 4;
    }
    fs::remove(zip, error);
    const std::string command = "cd '" + work.string() + "' && zip -qr '" + zip + "' odb";
    const int status = std::system(command.c_str());
    fs::remove_all(work, error);
    return status == 0 ? 0 : 4;
}

int WriteArchive(const std::string& zip) {
    std::ifstream in(Environment("KICAD_CLI_STANDIN_ZIP"), std::ios::binary);
    std::ofstream out(zip, std::ios::binary);
    if (!in || !out) {
        std::fprintf(stderr, "cannot write %s\n", zip.c_str());
        return 4;
    }
    out << in.rdbuf();
    return out ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
    if (const std::string log = Environment("KICAD_CLI_STANDIN_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (const std::string& argument : arguments) out << argument << '\n';
        out << "cwd=" << cwd << '\n';
    }
    const std::vector<std::string> fixed = {"pcb",         "export", "odb", "--compression", "zip", "--units", "mm",
                                            "--precision", "6",      "-o"};
    if (arguments.size() != fixed.size() + 2 || !std::equal(fixed.begin(), fixed.end(), arguments.begin())) {
        std::printf("unexpected command line\n");
        return 2;
    }
    const std::string zip = arguments[fixed.size()];
    const std::string board = arguments[fixed.size() + 1];
    const std::string boardFolder = board.substr(0, board.find_last_of('/'));
    if (boardFolder != cwd) {
        std::printf("unexpected working folder %s\n", cwd);
        return 2;
    }
    if (const std::string sleep = Environment("KICAD_CLI_STANDIN_SLEEP_MS"); !sleep.empty()) {
        usleep(static_cast<useconds_t>(std::atoi(sleep.c_str())) * 1000);
    }
    const std::string scenario = Environment("KICAD_CLI_STANDIN_SCENARIO");
    std::printf("Loading board\nExporting ODB++\n");
    std::fflush(stdout);
    if (scenario == "fail") return Fail();
    if (scenario.rfind("fail-in:", 0) == 0 && zip.rfind(scenario.substr(8) + "/", 0) == 0) return Fail();
    if (scenario == "segv") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (scenario == "nozip") return 0;
    if (scenario == "empty") {
        std::ofstream(zip, std::ios::binary);
        return 0;
    }
    if (scenario == "garbage") {
        std::ofstream(zip, std::ios::binary) << "PK\3\4 these bytes are no archive of any kind";
        return 0;
    }
    const std::string job = Environment("KICAD_CLI_STANDIN_JOB");
    const int written = job.empty() ? WriteArchive(zip) : WriteJobOfBoard(job, board, zip);
    return scenario == "fail-after-job" && written == 0 ? Fail() : written;
}
