// Spool folders as a user may leave them: job names of every length (1 to
// 249 digits, the largest a name holds), near-job names, files, folders,
// links and pipes under job names, junk, temporaries of writers that were
// killed and one of a writer at work, waiting jobs of any size.  For each
// generated folder a job of a given largest size is placed under the number
// after the newest name, or refused at once for the waiting jobs, their
// bytes or the numbers used up, as a model of the rule says (numbers as
// zero-padded text, apart from the code's own arithmetic); the folder is
// read once, killed writers' temporaries go, and nothing else is touched.
// Before, numbers of more than 19 digits were not seen, so every link met
// an existing name and the job failed after a hundred readings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/virtualprinter/SpoolFolder.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPad = kSpoolJobNumberDigits;

std::string Padded(const std::string& digits) {
    return std::string(kPad - digits.size(), '0') + digits;
}

std::string Unpadded(const std::string& padded) {
    const size_t first = padded.find_first_not_of('0');
    return first == std::string::npos ? std::string() : padded.substr(first);
}

// The model's next number: one added to the padded text; empty when it
// would need more digits than a name holds.
std::string ModelNext(const std::string& newest) {
    std::string padded = Padded(newest);
    for (size_t i = padded.size(); i-- > 0;) {
        if (padded[i] < '9') {
            ++padded[i];
            return Unpadded(padded);
        }
        padded[i] = '0';
    }
    return {};
}

enum class EntryKind { kFile, kFolder, kLink, kPipe };

struct Entry {
    std::string name;
    EntryKind kind;
    uint64_t size = 0;
    bool number = false;     // a job's number stands in the name
    bool temporary = false;  // a killed writer's temporary (a file)
};

struct Generated {
    std::vector<Entry> entries;
    bool liveTemporary = false;
    uint64_t liveSize = 0;
    uint64_t largestBytes = 0;
};

std::string RandomDigits(std::mt19937& random, size_t length) {
    std::string digits(length, '0');
    for (char& digit : digits) digit = static_cast<char>('0' + random() % 10);
    digits[0] = static_cast<char>('1' + random() % 9);
    return digits;
}

Generated Generate(std::mt19937& random) {
    Generated g;
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto kind = [&] {
        const int k = pick(10);
        return k < 6 ? EntryKind::kFile : k < 8 ? EntryKind::kFolder : k < 9 ? EntryKind::kLink : EntryKind::kPipe;
    };
    auto size = [&]() -> uint64_t {
        const int k = pick(10);
        return k < 7 ? static_cast<uint64_t>(pick(100000)) : k < 9 ? uint64_t(pick(60)) << 20 : uint64_t(200) << 20;
    };
    const size_t lengths[] = {1, 2, 3, 18, 19, 20, 21, 40, 100, 248, 249};
    std::map<std::string, bool> used;
    auto add = [&](Entry e) {
        if (used[e.name]) return;
        used[e.name] = true;
        if (e.kind == EntryKind::kFile && !e.temporary && e.size == 0) e.size = size();
        g.entries.push_back(std::move(e));
    };
    const int jobs = pick(4) == 0 ? 14 + pick(6) : pick(8);
    for (int i = 0; i < jobs; ++i) {
        const size_t length = pick(3) == 0 ? lengths[pick(11)] : 1 + pick(3);
        add({"Mivra." + RandomDigits(random, length), kind(), 0, true});
    }
    if (pick(8) == 0) add({"Mivra." + std::string(kPad, '9'), kind(), 0, true});
    const char* nearNames[] = {"Mivra.0",     "Mivra.007", "Mivra.12a", "Mivra.",   "Mivra",       "mivra.5", "MIVRA.3",
                               "Mivra.5.tmp", "Mivra.-1",  "Mivra.+2",  "Mivra. 4", "Mivra.1\xff", ".Mivra"};
    for (int i = pick(5); i > 0; --i) add({nearNames[pick(13)], kind()});
    for (int i = pick(6); i > 0; --i)
        add({".Mivra." + std::to_string(random() % 4000000) + "." + std::to_string(pick(100)), EntryKind::kFile,
             static_cast<uint64_t>(pick(5000)), false, true});
    for (int i = pick(3); i > 0; --i)
        add({"~mivratemp~" + std::to_string(pick(100000)) + ".tmp", EntryKind::kFile, static_cast<uint64_t>(pick(5000)),
             false, true});
    if (pick(4) == 0) add({".Mivra.folder", EntryKind::kFolder});
    if (pick(4) == 0) add({"~mivratemp~link", EntryKind::kLink});
    const int junk = pick(6) == 0 ? 2000 : pick(40);
    for (int i = 0; i < junk; ++i) add({"junk-" + std::to_string(i), kind()});
    g.liveTemporary = pick(3) == 0;
    g.liveSize = g.liveTemporary ? static_cast<uint64_t>(pick(100)) << 20 : 0;
    const uint64_t largest[] = {5000, 40ull << 20, 385ull << 20};
    g.largestBytes = largest[pick(3)];
    std::shuffle(g.entries.begin(), g.entries.end(), random);
    return g;
}

void Plant(const fs::path& folder, const Entry& e) {
    const fs::path path = folder / e.name;
    switch (e.kind) {
        case EntryKind::kFile: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << e.name;
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(e.size)), 0);
            close(fd);
            break;
        }
        case EntryKind::kFolder:
            fs::create_directory(path);
            break;
        case EntryKind::kLink:
            fs::create_symlink("/etc/passwd", path);
            break;
        case EntryKind::kPipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << e.name;
            break;
    }
}

struct Expected {
    std::string refusal;  // words of the error, empty when placed
    std::string name;     // the job's name when placed
    std::string oldest;   // the oldest job file
};

Expected Model(const Generated& g) {
    Expected expected;
    size_t waiting = g.liveTemporary ? 1 : 0;
    uint64_t bytes = g.liveSize;
    std::string newest, oldest;
    for (const Entry& e : g.entries) {
        if (!e.number) continue;
        const std::string padded = Padded(e.name.substr(6));
        newest = std::max(newest, padded);
        if (e.kind != EntryKind::kFile) continue;
        ++waiting;
        bytes += e.size;
        if (oldest.empty() || padded < oldest) oldest = padded;
    }
    if (!oldest.empty()) expected.oldest = "Mivra." + Unpadded(oldest);
    const std::string next = ModelNext(Unpadded(newest));
    if (waiting >= kSpoolWaitingLimit)
        expected.refusal = "jobs already wait for Mivra to take them";
    else if (bytes + g.largestBytes > kSpoolWaitingBytesLimit)
        expected.refusal = "a user's jobs may hold";
    else if (next.empty())
        expected.refusal = "the job numbers are used up";
    else
        expected.name = "Mivra." + next;
    return expected;
}

TEST(SpoolFolder, EveryGeneratedFolderPlacesItsJobAfterTheNewestNameOrRefusesItAtOnce) {
    std::mt19937 random(20240611);
    int placed = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        mivra::test::TestEnvironment env;
        const fs::path folder = env.root() / "spool";
        fs::create_directories(folder);
        const Generated g = Generate(random);
        for (const Entry& e : g.entries) Plant(folder, e);
        int live = -1;
        if (g.liveTemporary) {
            live = open((folder / ".Mivra.1.0").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(live, 0);
            ASSERT_EQ(ftruncate(live, static_cast<off_t>(g.liveSize)), 0);
            ASSERT_EQ(flock(live, LOCK_EX), 0);
        }
        const Expected expected = Model(g);
        const std::string context = "round " + std::to_string(round);

        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            SpoolFileWriter writer(fd, getuid(), getgid());
            std::string error;
            const bool opened = writer.Open(g.largestBytes, error);
            if (expected.refusal.empty()) {
                ASSERT_TRUE(opened) << context << ": " << error;
                const std::string data = "#StartJob" + context;
                ASSERT_TRUE(writer.Write(data.data(), data.size())) << context;
                ASSERT_TRUE(writer.Publish(error)) << context << ": " << error;
                EXPECT_EQ(writer.PublishedName(), expected.name) << context;
                std::string read(data.size() + 1, '\0');
                const int job = openat(fd, expected.name.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(job, 0) << context;
                EXPECT_EQ(pread(job, read.data(), read.size(), 0), static_cast<ssize_t>(data.size()));
                close(job);
                ++placed;
            } else {
                EXPECT_FALSE(opened) << context << " was placed";
                EXPECT_NE(error.find(expected.refusal), std::string::npos) << context << ": " << error;
                ++refused;
            }
        }
        // What is there now: every planted entry but the killed writers'
        // temporaries, the live one, and the job.
        std::vector<std::string> expectedNames, names;
        for (const Entry& e : g.entries)
            if (!e.temporary) expectedNames.push_back(e.name);
        if (g.liveTemporary) expectedNames.push_back(".Mivra.1.0");
        if (!expected.name.empty()) expectedNames.push_back(expected.name);
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(expectedNames.begin(), expectedNames.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expectedNames) << context;

        // The watcher's oldest job: the smallest number of a job file.
        const SpoolFolderReading reading = ReadSpoolFolder(fd);
        const std::string oldest = expected.name.empty() || !expected.oldest.empty() ? expected.oldest : expected.name;
        EXPECT_EQ(reading.oldestJob, oldest) << context;
        EXPECT_EQ(reading.removedTemporaries, 0u) << context;
        close(fd);
        if (live >= 0) close(live);
    }
    // The generator reaches both sides.
    EXPECT_GT(placed, 15);
    EXPECT_GT(refused, 10);
}

// Numbers of any length: next and order as their values have them.
TEST(SpoolFolder, JobNumbersOfAnyLengthCountOnAndCompareByValue) {
    EXPECT_EQ(NextSpoolJobNumber(""), "1");
    EXPECT_EQ(NextSpoolJobNumber("9"), "10");
    EXPECT_EQ(NextSpoolJobNumber("18446744073709551615"), "18446744073709551616");
    EXPECT_EQ(NextSpoolJobNumber("9999999999999999999"), "10000000000000000000");
    EXPECT_FALSE(IsSpoolJobNumber(NextSpoolJobNumber(std::string(kSpoolJobNumberDigits, '9'))));
    EXPECT_TRUE(SpoolJobNumberLess("9999999999999999999", "10000000000000000000"));
    EXPECT_FALSE(SpoolJobNumberLess("10", "9"));
    for (const char* refused : {"", "0", "01", "1a", "-1", "+1", " 1"})
        EXPECT_FALSE(IsSpoolJobNumber(refused)) << refused;
}

}  // namespace
