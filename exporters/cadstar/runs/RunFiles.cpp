/*
 * Builds run-file paths and lets processes wait for each other by the mere existence of a file.
 */
#include "exporters/cadstar/runs/RunFiles.h"

#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/runs/RunTiming.h"

namespace cadstar {

namespace fs = std::filesystem;

std::string RunPath(const std::string& folder, const char* name) { return (fs::path(folder) / name).string(); }

bool RunFileExists(const std::string& path) {
    std::error_code error;
    // Links are not followed, so a link with a missing target counts as existing.
    fs::file_status status = fs::symlink_status(path, error);
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("exists", path, error);
    return fs::exists(status);
}

void WaitForPermission(const std::string& path, std::uint64_t timeoutMs) {
    const std::uint64_t start = TickMs();
    while (!RunFileExists(path)) {
        // Tested only after a failed look, so even a timeout of 0 gets one look at the path.
        if (TickMs() - start >= timeoutMs) throw std::runtime_error("Supervisor permission timeout");
        SleepMs(30);
    }
}

void PublishFailure(const std::string& path, const std::string& text) {
    try {
        PublishFile(path, text);
    } catch (const std::exception&) {
        // The failure itself is what the caller reports.
    }
}

}  // namespace cadstar
