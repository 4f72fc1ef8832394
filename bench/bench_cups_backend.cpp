// bench_cups_backend: the CUPS backend program run as cupsd runs it (an
// authenticated job of this user, spool folders in a temporary folder) on
// a job of one 100 x 50 page, and on the same job followed by a page whose
// header claims 2^31 - 1 bytes per line, or 2^29 bytes per line and a
// million rows.  A later page is dropped unread, so the three cost alike
// (target: under 50 MB peak and 0.5 s of CPU each).  Then the one-page job
// placed in a spool folder the user filled with 0 to 500,000 entries (junk
// files, and job names of 19, 20 and 200 digits): the folder is read once
// per job, so a job costs a listing of the folder and no more.  Counters:
// the backend's peak resident size, its CPU time and the job file's bytes.

#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/virtualprinter/ClaimedPage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("bench_cups_backend-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// One white 8-bit page of 100 x 50 at 500 dpi, compressed, then the claim
// (none when bytesPerLine is 0).
fs::path WriteJob(unsigned bytesPerLine, unsigned height) {
    const fs::path path = Folder() / ("job-" + std::to_string(bytesPerLine) + ".ras");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 500;
    header.PageSize[0] = 14;
    header.PageSize[1] = 7;
    header.cupsWidth = header.cupsBytesPerLine = 100;
    header.cupsHeight = 50;
    header.cupsBitsPerColor = header.cupsBitsPerPixel = 8;
    header.cupsColorSpace = CUPS_CSPACE_W;
    header.cupsNumColors = 1;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<uint8_t> row(100, 0xFF);
    for (int y = 0; y < 50; ++y) cupsRasterWritePixels(raster, row.data(), 100);
    cupsRasterClose(raster);
    // Written in pieces: the backend's peak counts this process's own
    // (posix_spawn shares its memory until the exec).
    if (bytesPerLine && !mivra::test::PutClaimedPage(bytesPerLine, height, [fd](const uint8_t* bytes, size_t size) {
            return write(fd, bytes, size) == static_cast<ssize_t>(size);
        }))
        std::abort();
    close(fd);
    return path;
}

void RunBackend(benchmark::State& state, unsigned bytesPerLine, unsigned height) {
    const fs::path job = WriteJob(bytesPerLine, height);
    const passwd* own = getpwuid(getuid());
    const std::string user = own ? own->pw_name : "root";
    std::vector<std::string> environment = {"AUTH_USERNAME=" + user, "AUTH_INFO_REQUIRED=none",
                                            "MIVRA_TEMP_DIR=" + Folder().string()};
    if (getuid() != 0) environment.push_back("AUTH_UID=" + std::to_string(getuid()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = MIVRA_CUPS_BACKEND_PATH, jobId = "7", title = "page", copies = "1", options,
                file = job.string();
    char* argv[] = {program.data(), jobId.data(),  const_cast<char*>(user.c_str()),
                    title.data(),   copies.data(), options.data(),
                    file.data(),    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double peakMiB = 0, cpuSeconds = 0;
    for (auto _ : state) {
        fs::remove_all(Folder() / ("mivra-" + std::to_string(getuid())));
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("the backend cannot be started");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the backend did not place the page");
            break;
        }
        peakMiB = std::max(peakMiB, usage.ru_maxrss / 1024.0);
        cpuSeconds = std::max(cpuSeconds, usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["backend_peak_rss_mb"] = peakMiB;
    state.counters["backend_cpu_s"] = cpuSeconds;
    state.counters["job_mb"] = static_cast<double>(fs::file_size(job)) / 1048576.0;
}

// The user's spool folder with `entries` entries: job names of 19, 20 and
// 200 digits, the rest empty junk files.  The job after the 200-digit one
// is named here.
std::string PlantSpoolFolder(const fs::path& spool, int entries) {
    fs::remove_all(spool.parent_path());
    fs::create_directories(spool);
    fs::permissions(spool.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(spool, fs::perms::owner_all, fs::perm_options::replace);
    const std::string longest = "1" + std::string(199, '0');
    const std::string names[] = {"Mivra.9999999999999999999", "Mivra.10000000000000000000", "Mivra." + longest};
    int planted = 0;
    for (const std::string& name : names)
        if (planted < entries) {
            close(open((spool / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ++planted;
        }
    for (; planted < entries; ++planted)
        close(open((spool / ("junk-" + std::to_string(planted))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    return "Mivra." + (entries >= 3 ? "1" + std::string(198, '0') + "1" : std::to_string(1));
}

void RunBackendOnFolder(benchmark::State& state, int entries) {
    const fs::path job = WriteJob(0, 0);
    const passwd* own = getpwuid(getuid());
    const std::string user = own ? own->pw_name : "root";
    std::vector<std::string> environment = {"AUTH_USERNAME=" + user, "AUTH_INFO_REQUIRED=none",
                                            "MIVRA_TEMP_DIR=" + Folder().string()};
    if (getuid() != 0) environment.push_back("AUTH_UID=" + std::to_string(getuid()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = MIVRA_CUPS_BACKEND_PATH, jobId = "7", title = "page", copies = "1", options,
                file = job.string();
    char* argv[] = {program.data(), jobId.data(),  const_cast<char*>(user.c_str()),
                    title.data(),   copies.data(), options.data(),
                    file.data(),    nullptr};
    const fs::path spool = Folder() / ("mivra-" + std::to_string(getuid())) / "spool";
    const std::string placed = PlantSpoolFolder(spool, entries);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double peakMiB = 0, cpuSeconds = 0, jobBytes = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("the backend cannot be started");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        std::error_code missing;
        jobBytes = static_cast<double>(fs::file_size(spool / placed, missing));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || missing) {
            state.SkipWithError("the backend did not place the page after the newest name");
            break;
        }
        fs::remove(spool / placed);
        peakMiB = std::max(peakMiB, usage.ru_maxrss / 1024.0);
        cpuSeconds = std::max(cpuSeconds, usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
    posix_spawn_file_actions_destroy(&actions);
    fs::remove_all(spool.parent_path());
    state.counters["entries"] = entries;
    state.counters["backend_peak_rss_mb"] = peakMiB;
    state.counters["backend_cpu_s"] = cpuSeconds;
    state.counters["job_file_bytes"] = jobBytes;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("one_page", RunBackend, 0u, 0u)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("second_page_claims_2^31-1_bytes_per_line", RunBackend, 2147483647u, 1000u)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("second_page_claims_2^29_bytes_per_line_1e6_rows", RunBackend, 1u << 29, 1000000u)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    for (const int entries : {0, 1000, 100000, 500000})
        benchmark::RegisterBenchmark(("spool_folder_of_" + std::to_string(entries) + "_entries").c_str(),
                                     RunBackendOnFolder, entries)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
}
