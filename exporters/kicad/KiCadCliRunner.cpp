/*
 * Runs kicad-cli once and makes its output fit to show. RunKiCadCli clears the archive's place,
 * starts the program in the board's folder and gathers the end of what it prints; Utf8ToWide then
 * repairs the text, which lets OutputTail step back over whole characters when a message needs a
 * shorter piece. The path helpers work on text and do not look at the disk.
 */
#include "exporters/kicad/KiCadCliRunner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "bridgecommon/Handoff.h"
#include "platform/ProcessStart.h"

namespace kicad_export {

namespace {

// A run of slashes before the last part is dropped as one: "/a//b" gives "/a", "/b" gives "/" and
// a bare "b" gives ".".
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    const size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

// Length of the valid UTF-8 sequence at `i`, 0 when it is invalid.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only codes past
    // U+10FFFF, so the ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Catches what the lead byte cannot show: E0 80 80 decodes to 0, below the minimum of 0x800,
    // and ED A0 80 decodes to the surrogate 0xD800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::vector<std::string> KiCadCliArguments(const std::string& kicadCliPath, const std::string& boardPath,
                                           const std::string& zipPath) {
    return {kicadCliPath, "pcb",         "export", "odb", "--compression", "zip",    "--units",
            "mm",         "--precision", "6",      "-o",  zipPath,         boardPath};
}

CliResult RunKiCadCli(const std::string& kicadCliPath, const std::string& boardPath, const std::string& zipPath) {
    // The old archive must go first, because the caller takes a file at this path after the run as
    // a sign that the run made it. The three accepted errors mean that there is no such file to
    // delete.
    if (unlink(zipPath.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) {
        throw std::runtime_error("The existing ODB++ ZIP cannot be overwritten; close any program using it");
    }
    std::string output;
    uint32_t exitCode = 0;
    const auto result = mivra::platform::RunProgramCapturingOutput(
        KiCadCliArguments(kicadCliPath, boardPath, zipPath), ParentFolder(boardPath),
        [&output](const char* data, size_t size) {
            output.append(data, size);
            // Trimming waits until twice the limit is passed, so the kept bytes are moved once in
            // a while and not for every chunk.
            if (output.size() > 2 * kCliOutputKeptBytes) {
                output.erase(0, output.size() - kCliOutputKeptBytes);
            }
        },
        exitCode);
    if (result == mivra::platform::CapturedRunResult::PipeFailed) {
        throw std::runtime_error("Failed to create output pipe for kicad-cli");
    }
    if (result == mivra::platform::CapturedRunResult::NotStarted) {
        throw std::runtime_error("Failed to start kicad-cli");
    }
    if (output.size() > kCliOutputKeptBytes) {
        output.erase(0, output.size() - kCliOutputKeptBytes);
    }
    CliResult cli;
    cli.ExitCode = exitCode;
    // Cutting by bytes can split a character at the front; its leftover bytes become U+FFFD here.
    cli.Output = Utf8ToWide(output);
    return cli;
}

std::string OutputTail(std::string_view text) {
    constexpr size_t kTailUnits = 1800;
    size_t units = 0;
    size_t start = text.size();
    while (start > 0) {
        size_t lead = start - 1;
        while (lead > 0 && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
        // Characters of four bytes take a surrogate pair in UTF-16 and so count as two units. With
        // 1,799 units taken, such a character no longer fits and the tail ends up one short.
        const size_t characterUnits = static_cast<uint8_t>(text[lead]) >= 0xF0 ? 2 : 1;
        if (units + characterUnits > kTailUnits) break;
        units += characterUnits;
        start = lead;
    }
    return std::string(text.substr(start));
}

std::string Utf8ToWide(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Advancing by a single byte lets decoding resume at the next valid lead: 'A', 0xC3,
            // 'B' gives 'A', U+FFFD, 'B'.
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

bool ExpandAndNormalizePath(std::string_view text, std::string& output) {
    if (text.empty()) {
        return false;
    }
    const std::string expanded = bridge_handoff::ExpandEnvironment(std::string(text));
    const bool absolute = !expanded.empty() && (expanded[0] == '/' || expanded[0] == '\\');
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes the end, so a trailing separator yields one last empty part, which is
    // dropped.
    while (i <= expanded.size()) {
        const size_t end = expanded.find_first_of("/\\", i);
        const std::string part = expanded.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (part == "..") {
            // A ".." with nothing left to cancel is kept in a relative path and dropped at the
            // root: "a/../../b" gives "../b", while "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (end == std::string::npos) break;
        i = end + 1;
    }
    std::string normal = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        normal += (k > 0 ? "/" : "") + parts[k];
    }
    output = normal.empty() ? "." : normal;
    return true;
}

}  // namespace kicad_export
