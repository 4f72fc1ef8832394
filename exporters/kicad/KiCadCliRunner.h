#pragma once
// Runs KiCad's command-line program to write the ODB++ archive of a board,
// and the small text and path helpers of the exporter.  The runner decides
// nothing about success: the caller judges the exit code and the archive.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kicad_export {

struct CliResult {
    uint32_t ExitCode = 0;  // 128 + the signal for a program that a signal ended
    std::string Output;     // standard output and error, UTF-8 (invalid bytes as U+FFFD)
};

// Deletes any old file at `zipPath`, then runs
//   <kicad-cli> pcb export odb --compression zip --units mm --precision 6 -o <zip> <board>
// in the board's folder and waits for it, with no time limit.  Throws
// std::runtime_error when the old archive cannot be deleted, the output pipe
// cannot be made, or the program cannot start.  Only the last
// kCliOutputKeptBytes of the output are kept.
CliResult RunKiCadCli(const std::string& kicadCliPath, const std::string& boardPath, const std::string& zipPath);

// The argument vector that RunKiCadCli starts.
std::vector<std::string> KiCadCliArguments(const std::string& kicadCliPath, const std::string& boardPath,
                                           const std::string& zipPath);

inline constexpr size_t kCliOutputKeptBytes = 64 * 1024;

// At most the last 1,800 characters (UTF-16 units) of a UTF-8 text.
std::string OutputTail(std::string_view text);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string Utf8ToWide(std::string_view bytes);

// %NAME% references expanded from the environment (unknown ones stay as
// they are), then normalised without touching the disk: both separators
// read as '/', repeated separators collapse, "." drops, "name/.." cancels.
// False for an empty text.
bool ExpandAndNormalizePath(std::string_view text, std::string& output);

}  // namespace kicad_export
