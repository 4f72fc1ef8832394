// A stand-in for CADSTAR's native ODB++ exporter, named as its program file
// (gw2odb.exe): writes the job of the open design (a prepared job folder
// marked for BOARD, tests/support/BoardJob.h) to the output folder, waits if
// asked, and ends with the given code.
//
//   gw2odb.exe --from DIR --board PCB --to DIR [--exit N] [--delay-ms N]

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/BoardJob.h"

int main(int argc, char** argv) {
    std::string from, board, to;
    int code = 0, delayMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--from") from = value;
        if (name == "--board") board = value;
        if (name == "--to") to = value;
        if (name == "--exit") code = std::stoi(value);
        if (name == "--delay-ms") delayMs = std::stoi(value);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (!from.empty() && !to.empty()) {
        if (!mivra::test::WriteJobForBoard(from, to, board)) return 70;
    }
    return code;
}
