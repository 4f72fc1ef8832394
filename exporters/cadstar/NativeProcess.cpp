/*
 * Turns the optional results and failure flags of the platform layer into the exporter's own
 * structs, or into an exception. LaunchSuspendedChild fills a NativeChild, whose handle and pid
 * the polling functions pass back to the platform layer until CloseNativeChild gives the handle
 * up. The process queries are independent of that and keep nothing between calls.
 */
#include "exporters/cadstar/NativeProcess.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "platform/ChildProcess.h"
#include "platform/Environment.h"
#include "platform/ProcessInventory.h"

namespace cadstar {

namespace {

// The desktop hands a program the right to raise its window through an
// activation token in its environment; a child gets it only when we hold one.
bool HasActivationToken() {
    // A variable that is set but empty counts as no token.
    const char* wayland = mivra::platform::EnvironmentValue("XDG_ACTIVATION_TOKEN");
    const char* x11 = mivra::platform::EnvironmentValue("DESKTOP_STARTUP_ID");
    return (wayland != nullptr && *wayland != '\0') || (x11 != nullptr && *x11 != '\0');
}

}  // namespace

// Under the Windows quoting rules a backslash is special only in a run that ends at a double
// quote. The loop therefore counts backslashes and writes them once the next character is known.
// An empty argument becomes a pair of quotes.
std::string QuoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3, which reads back as a literal
        // backslash and a literal quote; before another character the run is copied unchanged.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

NativeChild LaunchSuspendedChild(const std::string& executable, const std::vector<std::string>& arguments,
                                 bool grantForeground) {
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string folder = std::filesystem::path(executable).parent_path().string();
    std::optional<mivra::platform::ChildProcess> started = mivra::platform::StartChild(argv, folder);
    if (!started) Fail("Cannot launch native child");
    NativeChild child;
    child.Process = started->handle;
    child.ProcessId = started->pid;
    // The token in our environment went to the child with it.
    child.ForegroundGranted = grantForeground && HasActivationToken();
    return child;
}

// Polls once: true when an exit code exists, false while the child still runs. A failed query
// throws, so it is not mistaken for a running child.
bool WaitForChild(const NativeChild& child) {
    bool failed = false;
    std::optional<std::uint32_t> code =
        mivra::platform::ChildExitStatus(mivra::platform::ChildProcess{child.Process, child.ProcessId}, failed);
    if (failed) Fail("Cannot wait for worker");
    return code.has_value();
}

std::uint32_t ChildExitCode(const NativeChild& child) {
    bool failed = false;
    std::optional<std::uint32_t> code =
        mivra::platform::ChildExitStatus(mivra::platform::ChildProcess{child.Process, child.ProcessId}, failed);
    if (failed) Fail("Cannot inspect worker result");
    // A child that itself exits with 259 gives the same value, so use WaitForChild to learn
    // whether it has ended.
    return code.value_or(kStillActive);
}

void CloseNativeChild(NativeChild& child) {
    mivra::platform::ChildProcess process{child.Process, child.ProcessId};
    mivra::platform::CloseChild(process);
    // The pid stays, but the handle is reset so that the struct no longer names a closed
    // descriptor.
    child.Process = -1;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<mivra::platform::ProcessInfo> processes = mivra::platform::ListProcesses();
    // At least the calling process is running, so an empty inventory means the query failed. The
    // check comes before the scope filter, which may rightly leave an empty list.
    if (processes.empty()) Fail("Cannot inspect processes");
    std::vector<ProcessEntry> entries;
    for (const mivra::platform::ProcessInfo& process : processes) {
        // Tests running side by side see only the programs of their own tree.
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        std::string name = process.ExecutableName();
        // The command name stands in when no executable name is available, so that the entry can
        // still be matched by name.
        entries.push_back({process.pid, process.parentPid, name.empty() ? process.commandName : name});
    }
    return entries;
}

std::string ProcessImagePath(std::uint32_t processId) {
    std::optional<mivra::platform::ProcessInfo> process = mivra::platform::ReadProcess(processId);
    if (!process) Fail("Cannot inspect process identity");
    if (process->executablePath.empty() || process->executablePath.size() > 32767) Fail("Cannot read process path");
    return process->executablePath;
}

}  // namespace cadstar
