// "--wait-native" on an injected clock: an archive that grows and then stays
// is taken after four equal sizes (1.5 s after its last change); one that
// vanishes, a folder, or bytes that are no complete archive time out after
// 240 polls.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "exporters/altium/AltiumExport.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace altium_wait_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::Write;

// A clock that only moves when the wait sleeps; each sleep may change the
// archive (as Altium would while the wait sleeps).
struct FakeClock {
    int64_t now = 0;
    int sleeps = 0;
    std::function<void(int64_t)> onSleep;

    altium_export::WaitClock Clock() {
        return {[this] { return now; },
                [this](int64_t ms) {
                    // Wakes early at every second sleep: the wait sleeps again
                    // for the rest.
                    now += (++sleeps % 2 == 0 && ms > 100) ? ms / 2 : ms;
                    if (onSleep) onSleep(now);
                }};
    }
};

// A complete (empty) ZIP archive: its end-of-central-directory record.
std::string EmptyZip() {
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

class AltiumWait : public ::testing::Test {
protected:
    void SetUp() override {
        archive_ = env_.root() / "Temp" / "Project Outputs for Bridge" / "ODB" / "Bridge.zip";
        status_ = env_.root() / "wait.status";
        report_ = env_.root() / "report.txt";
        log_ = env_.dataHome() / "AltiumOdbExport" / "Logs" / "bridge.log";
        fs::create_directories(archive_.parent_path());
    }

    int Wait(FakeClock& clock) {
        return altium_export::WaitForNativeOutput(archive_.string(), report_.string(), status_.string(), clock.Clock());
    }

    mivra::test::TestEnvironment env_;
    fs::path archive_, status_, report_, log_;
};

TEST_F(AltiumWait, AGrowingArchiveIsTakenAfterTheStableInterval) {
    // Written in four chunks 400 ms apart, with a pause of size 0 first.
    const std::string whole = std::string(3000, 'x') + EmptyZip();
    FakeClock clock;
    int64_t lastChange = 0;
    clock.onSleep = [&](int64_t now) {
        const size_t chunk = static_cast<size_t>(now / 400);
        const size_t size = now < 400 ? 0 : std::min(whole.size(), chunk * 800);
        if (!fs::exists(archive_) || fs::file_size(archive_) != size) {
            Write(archive_, whole.substr(0, size));
            lastChange = now;
        }
    };
    ASSERT_EQ(Wait(clock), 0);
    EXPECT_EQ(Read(status_), "OK\r\n" + std::to_string(whole.size()));
    // Four polls with the final size: three intervals after the change was seen.
    EXPECT_GE(clock.now - lastChange, 3 * altium_export::kWaitPollIntervalMs);
    EXPECT_LT(clock.now - lastChange, 5 * altium_export::kWaitPollIntervalMs);
    EXPECT_EQ(LogLines(log_).back(), "Stage: Native output stable | Path=" + archive_.string() +
                                         " Size=" + std::to_string(whole.size()) + " ReportExists=no");
}

TEST_F(AltiumWait, AnArchiveThatStopsChangingWithoutItsEndIsNoArchiveYet) {
    // The writer pauses for two seconds mid-archive, then finishes it.
    const std::string whole = std::string(5000, 'y') + EmptyZip();
    FakeClock clock;
    clock.onSleep = [&](int64_t now) { Write(archive_, now < 4000 ? whole.substr(0, 2000) : whole); };
    Write(report_, "report");
    ASSERT_EQ(Wait(clock), 0);
    EXPECT_EQ(Read(status_), "OK\r\n" + std::to_string(whole.size()));
    EXPECT_GE(clock.now, 4000 + 3 * altium_export::kWaitPollIntervalMs);
    const std::string last = LogLines(log_).back();
    EXPECT_EQ(last.substr(last.rfind(' ') + 1), "ReportExists=yes");
}

TEST_F(AltiumWait, WhatNeverBecomesAStableArchiveTimesOut) {
    struct Case {
        const char* name;
        std::function<void(int64_t)> onSleep;
    } cases[] = {
        {"appears, then vanishes",
         [&](int64_t now) {
             if (now < 1000)
                 Write(archive_, EmptyZip());
             else
                 fs::remove(archive_);
         }},
        {"a folder at the archive path", [&](int64_t) { fs::create_directories(archive_); }},
        {"stable bytes that are not a zip", [&](int64_t) { Write(archive_, "not a zip archive at all"); }},
        {"an empty file", [&](int64_t) { Write(archive_, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(archive_);
        fs::remove(status_);
        FakeClock clock;
        clock.onSleep = c.onSleep;
        EXPECT_EQ(Wait(clock), 5);
        EXPECT_EQ(Read(status_), "ERROR\r\n");
        EXPECT_EQ(LogLines(log_).back(), "Stage: Native output timeout | Expected=" + archive_.string());
        // 240 polls: 239 intervals of at least 500 ms.
        EXPECT_GE(clock.now, 239 * altium_export::kWaitPollIntervalMs);
        EXPECT_LT(clock.now, 240 * altium_export::kWaitPollIntervalMs);
    }
    EXPECT_EQ(LogLines(log_).front(),
              "Stage: Waiting for native output | Expected=" + archive_.string() + " Report=" + report_.string());
}

TEST_F(AltiumWait, ZipEndRecordAgainstUnzip) {
    // A real archive made by zip(1), its truncations, and one with a comment.
    const fs::path folder = env_.root() / "zip";
    Write(folder / "job" / "matrix" / "matrix", "STEP {\n}\n");
    const std::string command = "cd '" + folder.string() +
                                "' && zip -qr job.zip job && zip -qz job.zip <<< 'note' "
                                ">/dev/null 2>&1; test -f job.zip";
    if (std::system(("bash -c \"" + command + "\"").c_str()) != 0) GTEST_SKIP() << "zip is not installed";
    const std::string whole = Read(folder / "job.zip");
    EXPECT_EQ(std::system(("unzip -tqq '" + (folder / "job.zip").string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(altium_export::HasZipEndRecord((folder / "job.zip").string()));
    for (size_t cut : {size_t{1}, size_t{5}, size_t{22}, whole.size() / 2}) {
        Write(folder / "cut.zip", whole.substr(0, whole.size() - cut));
        // Every cut is an archive still being written; unzip rejects all but
        // one whose comment lost its last byte, which it reads with a warning.
        const bool unzipAccepts =
            std::system(("unzip -tqq '" + (folder / "cut.zip").string() + "' >/dev/null 2>&1").c_str()) == 0;
        EXPECT_EQ(unzipAccepts, cut == 1) << cut;
        EXPECT_FALSE(altium_export::HasZipEndRecord((folder / "cut.zip").string())) << cut;
    }
}

}  // namespace altium_wait_test
