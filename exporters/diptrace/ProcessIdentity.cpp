/*
 * Establishes which process and which window an export works with. Candidates are found by program
 * name and search scope only, so a chosen one still has to pass the verification, which checks
 * name, image class and version in turn and throws at the first mismatch. The start time then
 * tells that instance from a later process with the same id. The editor is looked up afresh on
 * each call, so its caption and enabled state are those of the moment.
 */
#include "exporters/diptrace/ProcessIdentity.h"

#include <unistd.h>

#include <fstream>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "platform/AsciiText.h"
#include "platform/ProcessInventory.h"
#include "platform/VersionBlock.h"

namespace diptrace_bridge {
namespace platform = mivra::platform;

namespace {

// The ELF class byte of the running image: 1 for 32-bit, 2 for 64-bit, 0
// when it cannot be read or is no ELF file.
int ElfClass(const std::string& image) {
    std::ifstream file(image, std::ios::binary);
    char header[5] = {};
    // A file shorter than five bytes fails this read and counts as no ELF file.
    if (!file.read(header, sizeof header)) return 0;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return 0;
    return header[4];
}

}  // namespace

bool IsPcbProgramName(const std::string& fileName) {
    return mivra::platform::EqualsNoCase(fileName, "Pcb.exe");
}

void VerifyDipTraceProcess(std::uint32_t pid) {
    auto process = platform::ReadProcess(pid);
    if (!process) throw BridgeError("Cannot access the selected DipTrace process.");
    if (process->executablePath.empty()) throw BridgeError("Cannot identify DipTrace executable.");
    if (!IsPcbProgramName(process->ExecutableName()))
        throw BridgeError("The selected process is not DipTrace PCB Layout.");
    // The running image, even when its file was replaced since the start.
    const std::string image = "/proc/" + std::to_string(pid) + "/exe";
    const int elfClass = ElfClass(image);
    // Only a certain 32-bit image is refused here. Class 0 goes on, so that an unreadable or
    // non-ELF image gets the version block's more exact message first.
    if (elfClass == 1) throw BridgeError("This Bridge requires the verified 64-bit DipTrace build.");
    platform::VersionBlock block = platform::ReadVersionBlock(image);
    switch (block.status) {
        case platform::VersionBlockStatus::Ok:
            break;
        case platform::VersionBlockStatus::NotElf:
        case platform::VersionBlockStatus::NoBlock:
            throw BridgeError("Missing DipTrace version resource.");
        default:
            throw BridgeError("Cannot read DipTrace version resource.");
    }
    auto version = platform::VersionBlockValue(block.text, "FileVersion");
    if (!version) throw BridgeError("Invalid DipTrace version resource.");
    if (*version != "5.3.5.1") throw BridgeError("This Bridge release supports DipTrace 5.3.5.1 only.");
    // Catches what the earlier class test let through, above all class 0 with a version block that
    // could still be read.
    if (elfClass != 2) throw BridgeError("This Bridge requires the verified 64-bit DipTrace build.");
    AppendBridgeLog("DIPTRACE 5.3.5.1 x64 pid=" + std::to_string(pid) + " exe=" + process->executablePath);
}

std::uint64_t ProcessCreationTime(std::uint32_t pid) {
    auto process = platform::ReadProcess(pid);
    // A start time of 0 is treated as unreadable, so a returned stamp is never 0; the guard's
    // parser and the recovery use 0 for "none".
    if (!process || process->startTime == 0) throw BridgeError("Cannot identify DipTrace process lifetime.");
    return process->startTime;
}

bool ProcessIsRunning(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program name stands in parentheses and may itself hold spaces or ')', so the search
    // starts from the end. In "42 (a) b) S 1" the last ')' is followed by a space and the state
    // 'S'. 'Z' is a zombie and 'X' a dead process, neither of which counts as running.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<std::uint32_t> FindPcbProcesses() {
    std::vector<std::uint32_t> found;
    const auto self = static_cast<std::uint32_t>(getpid());
    for (const auto& process : platform::ListProcessNames()) {
        if (process.pid == self || !IsPcbProgramName(process.ExecutableName())) continue;
        if (!platform::InTestProcessScope(process.executablePath)) continue;
        found.push_back(process.pid);
    }
    return found;
}

std::vector<native_ui::WindowInfo> VisibleProcessWindows(std::uint32_t pid) {
    return native_ui::Desktop(pid).VisibleTopLevelWindows();
}

std::string WindowText(const native_ui::WindowInfo& window) {
    return window.text.substr(0, 4096);
}

native_ui::WindowInfo FindPcbEditor(std::uint32_t pid) {
    std::vector<native_ui::WindowInfo> editors;
    for (auto& window : VisibleProcessWindows(pid))
        if (window.className == "TForm1") editors.push_back(window);
    // Two matches are refused instead of taking the first, because the caption of the returned
    // window decides which document is checked.
    if (editors.size() > 1) throw BridgeError("More than one PCB window in the selected process.");
    if (editors.empty()) throw BridgeError("No visible DipTrace PCB editor in the selected process.");
    return editors[0];
}

}  // namespace diptrace_bridge
