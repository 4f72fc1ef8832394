// bench_odb: the costs of reading and converting an ODB++ job.
//   decode    a .Z of about 64 MiB (the largest accepted) read and decoded,
//             side by side with ncompress's "compress -dc" of the same file
//   prepare   a job of 20,000 files and 1 GiB (one recognised .Z among
//             them) scanned, copied into the working folder (one flush of
//             the file system at the end), and decoded; side by side with "cp -a" of the job
//   step      the first step of each job of the corpus (../shared/corpus/
//             odbpp, skipped when absent) converted (target under 2 s)
//   layer     a synthetic layer of 1,000,000 records (pads, lines, arcs,
//             surfaces, texts) converted to Gerber, and its first quarter
//             and half (target under 10 s and 1 GB peak; linear)
//   pour      the union of a pour of 50,000 contours (an island with
//             49,999 round clearances), side by side with Clipper 6.4.2
// Each case runs three times (the layer once per size).  After the table:
// the sizes, "seconds PHASE S" for the preparation, its removal, cp -a and
// the removal of its copy, then "ratio decode-64MiB R", "ratio prepare-1GiB R"
// and "ratio pour-50000 R" (reference time / our time; above 1 is faster than
// the reference), the layer's "seconds layer-N", "peak-rss-mb layer-N" and
// "linear layer R" (the whole layer's time over four times its quarter's).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <polyclipping/clipper.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/DebugLog.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbPrepare.h"
#include "app/odbpp/OdbStepConversion.h"
#include "app/odbpp/TODBpp.h"
#include "app/odbpp/UnixCompress.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "bench/OdbBenchFiles.h"
#include "platform/ProcessStart.h"

namespace {

namespace fs = std::filesystem;

// Times the ODB++ reading paths against outside tools and turns the times into printed ratios.
// main creates the scratch folder, runs the registered cases and prints from a map of named
// results that the cases fill through Record. Input files are built under the scratch folder on
// first use and shared between a case and its reference, so the folder must be set before a case
// runs. Input is built before each measuring loop, and each case keeps its own clock inside the
// loop, so that checks and most tidying stay out of the recorded figures.
fs::path g_folder;
// Mean seconds per iteration by phase name, plus the layers' peak memory in megabytes under
// "peak-rss-mb layer-N". main looks the names up as literal strings, so a name changed in a case
// must be changed there too.
std::map<std::string, double> g_seconds;

// 235,929,600 bytes of text. The decoder's output limit in BM_DecodeOurs has to stay above this.
constexpr size_t kTextBytes = 225u << 20;  // compresses to about 64 MiB
constexpr int kJobFiles = 20000;
// Divided by kJobFiles in whole bytes: 1,073,741,824 / 20,000 gives 53,687 bytes a file, so the
// files together fall 1,824 bytes short of 1 GiB.
constexpr size_t kJobBytes = 1u << 30;

using bench::FeatureLines;
using bench::Quoted;
using bench::Run;

// Builds the file at the first call and keeps the path for later ones. An empty path means that
// compress failed; that result is kept too, and both decode cases then skip themselves.
const fs::path& CompressedFile() {
    static const fs::path path = [] {
        const fs::path text = g_folder / "features";
        // The stream is a temporary, closed at the end of this statement, so the text is fully
        // written before compress opens it.
        std::ofstream(text, std::ios::binary) << FeatureLines(kTextBytes, 1);
        if (!Run("compress -c -b 16 < " + Quoted(text) + " > " + Quoted(text.string() + ".Z"))) return fs::path();
        fs::remove(text);
        return fs::path(text.string() + ".Z");
    }();
    return path;
}

// steps/pcb/layers/l<i>/ with four files each, and the job's info as a .Z.
const fs::path& Job() {
    // Built once and then read by both the preparation and the cp -a case, so neither may change
    // it.
    static const fs::path job = [] {
        const fs::path root = g_folder / "job";
        const std::string block = FeatureLines(1 << 20, 2);
        // 5,000 layer folders of four files each give the 20,000 files.
        const size_t fileBytes = kJobBytes / kJobFiles;
        size_t offset = 0;
        for (int i = 0; i < kJobFiles / 4; ++i) {
            const fs::path layer = root / "steps" / "pcb" / "layers" / ("l" + std::to_string(i));
            fs::create_directories(layer);
            for (const char* name : {"features", "tools", "attrlist", "components"}) {
                // Each file is a different window of one block, which avoids generating 1 GiB of
                // text. The modulus keeps a full fileBytes after the offset: for a block of
                // 1,048,576 bytes it is 994,889, so the offsets run 7,919, 15,838 and so on, and
                // the 126th file wraps round to 2,905.
                offset = (offset + 7919) % (block.size() - fileBytes);
                std::ofstream(layer / name, std::ios::binary) << block.substr(offset, fileBytes);
            }
        }
        fs::create_directories(root / "misc");
        std::ofstream(root / "misc" / "info", std::ios::binary) << "UNITS=MM\nJOB_NAME=bench\n";
        // Replaces info by info.Z. The -f makes compress do so even when these 24 bytes do not
        // shrink.
        Run("compress -f " + Quoted(root / "misc" / "info"));
        return root;
    }();
    return job;
}

// Stores the mean, so three iterations that took 6 s in total are recorded as 2. It is called
// after the measuring loop, when the iteration count is complete; a second call with the same name
// overwrites the first.
void Record(benchmark::State& state, const std::string& name, double seconds) {
    g_seconds[name] = seconds / double(state.iterations());
}

void BM_DecodeOurs(benchmark::State& state) {
    const fs::path& path = CompressedFile();
    if (path.empty()) return state.SkipWithError("compress (ncompress) is not installed");
    double seconds = 0;
    for (auto _ : state) {
        // The clock covers allocation, reading and decoding. It stops before the result is checked
        // and before the two buffers are released at the end of the iteration.
        const auto start = std::chrono::steady_clock::now();
        // Read whole and decoded, as the working copy does.
        odb_prepare::Buffer bytes;
        bytes.Allocate(static_cast<uint32_t>(fs::file_size(path)));
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.Data), bytes.Size);
        odb_prepare::Buffer decoded;
        const int result =
            odb_prepare::DecodeUnixCompress(bytes.Data, bytes.Size, &decoded.Data, &decoded.Size, 256u << 20);
        const uint32_t size = decoded.Size;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0 || size != kTextBytes) state.SkipWithError("decoding failed");
    }
    Record(state, "decode", seconds);
}

void BM_DecodeCompressDc(benchmark::State& state) {
    const fs::path& path = CompressedFile();
    if (path.empty()) return state.SkipWithError("compress (ncompress) is not installed");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Output goes to /dev/null so that no disk writing is counted, but starting the process is
        // part of the measured time.
        if (!Run("compress -dc < " + Quoted(path) + " > /dev/null")) state.SkipWithError("compress -dc failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "compress -dc", seconds);
}

void BM_PrepareOurs(benchmark::State& state) {
    const fs::path& job = Job();
    double seconds = 0, cleanup = 0;
    for (auto _ : state) {
        // Constructed before the clock starts, and new for each iteration, since it carries the
        // working folder that Cleanup has to remove.
        odb_prepare::PreparedJob prepared(odb_prepare::DefaultLimits());
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = odb_prepare::TryPrepare(prepared, job.c_str(), error);
        // Ends the preparation's time and starts the removal's, so the two phases are recorded
        // apart.
        const auto prepared_at = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(prepared_at - start).count();
        if (!ok || prepared.WorkingDirectory.empty()) state.SkipWithError(("preparation failed: " + error).c_str());
        // Called after a failed preparation as well. Without it, each iteration would leave
        // another copy of about 1 GiB behind.
        odb_prepare::Cleanup(prepared, error);
        cleanup += std::chrono::duration<double>(std::chrono::steady_clock::now() - prepared_at).count();
    }
    Record(state, "prepare", seconds);
    Record(state, "cleanup", cleanup);
}

void BM_PrepareCpA(benchmark::State& state) {
    const fs::path& job = Job();
    const fs::path copy = g_folder / "copy";
    double seconds = 0, removal = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run("cp -a " + Quoted(job) + " " + Quoted(copy))) state.SkipWithError("cp -a failed");
        const auto copied_at = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(copied_at - start).count();
        // The copy must be gone before the next iteration: with the target folder present, cp -a
        // would copy into it, as copy/job, instead of creating it.
        fs::remove_all(copy);
        removal += std::chrono::duration<double>(std::chrono::steady_clock::now() - copied_at).count();
    }
    Record(state, "cp -a", seconds);
    Record(state, "rm", removal);
}

// The corpus's jobs: the folders below ../shared/corpus/odbpp that hold
// "steps".
std::vector<fs::path> CorpusJobs() {
    std::vector<fs::path> jobs;
    std::error_code error;
    const fs::path corpus = fs::path(MIVRA_CORPUS_DIR_VALUE) / "odbpp";
    // A missing corpus gives an empty list, which the caller reports as a skipped case.
    if (!fs::is_directory(corpus, error)) return jobs;
    for (const auto& entry : fs::recursive_directory_iterator(corpus, error))
        if (entry.is_directory() && entry.path().filename() == "steps") jobs.push_back(entry.path().parent_path());
    // Directory iteration has no specified order; sorting makes the jobs run in the same order
    // each time.
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// The recorded time is the sum over the first steps of all jobs in one pass, not a time per job.
void BM_ConvertCorpusStep(benchmark::State& state) {
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) return state.SkipWithError("the ODB++ corpus is absent");
    double seconds = 0;
    for (auto _ : state) {
        for (const fs::path& job : jobs) {
            // The layer table is shared state outside the job, so it is reset before the steps of
            // the next job are listed and converted.
            ResetLayerTable();
            std::vector<OdbStep> steps;
            ListJobSteps(job.string(), steps);
            if (steps.empty()) continue;
            const fs::path out = g_folder / "step";
            fs::create_directories(out);
            const std::string stepPath = OdbPath({job.string(), "steps", steps[0].name});
            const auto start = std::chrono::steady_clock::now();
            if (!ConvertStep(steps[0].name.c_str(), stepPath.c_str(), out.c_str(), job.c_str()))
                state.SkipWithError("the step converted nothing");
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The next job writes to the same folder name, so the output is removed here, after
            // the clock has stopped.
            fs::remove_all(out);
        }
    }
    Record(state, "step", seconds);
}

// A layer of `records` records in inches: mostly pads and lines, some arcs,
// a surface (an island with a clearance) every 50 records, a text every
// 1,000.
std::string SyntheticLayer(int records) {
    // The fixed seed and a loop that does not depend on the total make a smaller layer the exact
    // beginning of a larger one, which is what lets main compare their times.
    std::mt19937 random(7);
    std::string text = "UNITS=INCH\n$0 r10\n$1 rect20x30\n$2 oval20x40\n$3 s15\n";
    text.reserve(static_cast<size_t>(records) * 40 + 100);
    char line[200];
    for (int i = 0; i < records; ++i) {
        // Steps of 0.0001 inch from 0 to 19.9999; a draw of 123456 gives 12.3456.
        const double x = (random() % 200000) / 1e4, y = (random() % 200000) / 1e4;
        int n;
        // Tested before the surfaces because each such index also satisfies i % 50 == 49 (999
        // does). Every 1,000 records hold 1 text, 19 surfaces, 100 arcs, 500 pads and 380 lines.
        if (i % 1000 == 999)
            n = std::snprintf(line, sizeof line, "T %.4f %.4f standard P 0 0.05 0.08 1 'N%d' 1\n", x, y, i);
        else if (i % 50 == 49)
            n = std::snprintf(line, sizeof line,
                              "S P 0\nOB %.4f %.4f I\nOS %.4f %.4f\nOS %.4f %.4f\nOS %.4f %.4f\nOE\n"
                              "OB %.4f %.4f H\nOC %.4f %.4f %.4f %.4f Y\nOE\nSE\n",
                              x, y, x, y + 0.1, x + 0.1, y + 0.1, x + 0.1, y, x + 0.07, y + 0.05, x + 0.07, y + 0.05,
                              x + 0.05, y + 0.05);
        else if (i % 10 == 3)
            n = std::snprintf(line, sizeof line, "A %.4f %.4f %.4f %.4f %.4f %.4f 0 P 0 Y\n", x, y, x + 0.02, y + 0.02,
                              x + 0.02, y);
        else if (i % 2 == 0)
            n = std::snprintf(line, sizeof line, "P %.4f %.4f %d P 0 %d\n", x, y, static_cast<int>(random() % 4),
                              static_cast<int>(random() % 8));
        else
            n = std::snprintf(line, sizeof line, "L %.4f %.4f %.4f %.4f %d P 0\n", x, y, x + 0.05, y + 0.01,
                              static_cast<int>(random() % 4 == 0 ? 3 : 0));
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

// Linux reports ru_maxrss in kilobytes. It is the highest value since the process started and
// never falls, so a reading also covers the cases that ran earlier; child processes are not
// included.
double PeakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void BM_ConvertLayer(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string text = SyntheticLayer(records);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Splitting the text into lines is part of the measured time; generating it is not.
        const OdbLines lines = SplitOdbLines(text);
        TODBpp converter;
        converter.SetUnits(true);
        if (!converter.ConvertFeatures(lines, "synthetic")) state.SkipWithError("nothing converted");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Guards against a fast time that comes from dropped input: each record must be counted as
        // converted or as skipped, a surface once despite its ten lines.
        if (converter.counts.features + converter.counts.skipped != records)
            state.SkipWithError("not every record was converted");
    }
    Record(state, "layer-" + std::to_string(records), seconds);
    g_seconds["peak-rss-mb layer-" + std::to_string(records)] = PeakRssMegabytes();
}

// 50,000 contours in millionths of an inch: a 20-inch island (clockwise)
// and 49,999 clearances of 24 points (counter-clockwise) on a grid.
MvVCalcBIB::Paths PourContours() {
    MvVCalcBIB::Paths paths;
    paths.push_back({{0, 0}, {0, 20000000}, {20000000, 20000000}, {20000000, 0}});
    for (int i = 0; i < 49999; ++i) {
        // A grid of 224 columns with a pitch of 89,000 and a radius of 30,000 leaves 29,000
        // between neighbours. The last column reaches 50,000 + 223 * 89,000 + 30,000 = 19,927,000,
        // still inside the island, and so does the last row. As no contours touch, the union must
        // return as many as it was given.
        const int cx = 50000 + (i % 224) * 89000, cy = 50000 + (i / 224) * 89000;
        MvVCalcBIB::Path ring;
        for (int k = 0; k < 24; ++k) {
            const double a = 2 * M_PI * k / 24;
            ring.emplace_back(cx + static_cast<int32_t>(std::lround(30000 * std::cos(a))),
                              cy + static_cast<int32_t>(std::lround(30000 * std::sin(a))));
        }
        paths.push_back(ring);
    }
    return paths;
}

void BM_PourUnionOurs(benchmark::State& state) {
    const MvVCalcBIB::Paths contours = PourContours();
    double seconds = 0;
    size_t polygons = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MvVCalcBIB::MvVCalc clipper(0);
        clipper.AddPaths(contours, MvVCalcBIB::RoleSubject, true);
        MvVCalcBIB::Paths result;
        // With the negative rule the clockwise island has winding -1 and is filled, while a
        // counter-clockwise clearance brings it to 0 and stays open.
        clipper.Execute(MvVCalcBIB::ClipUnion, result, MvVCalcBIB::FillNegative, MvVCalcBIB::FillNegative);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        polygons = result.size();
    }
    if (polygons != contours.size()) state.SkipWithError("the union lost contours");
    Record(state, "pour", seconds);
}

void BM_PourUnionClipper(benchmark::State& state) {
    ClipperLib::Paths contours;
    // The same contours are converted to the library's own types outside the clock, so both unions
    // work on equal input and copying costs neither of them anything.
    for (const MvVCalcBIB::Path& path : PourContours()) {
        ClipperLib::Path copy;
        for (const MvVCalcBIB::IntPoint& p : path) copy.emplace_back(p.X, p.Y);
        contours.push_back(copy);
    }
    double seconds = 0;
    size_t polygons = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ClipperLib::Clipper clipper;
        clipper.AddPaths(contours, ClipperLib::ptSubject, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftNegative, ClipperLib::pftNegative);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        polygons = result.size();
    }
    if (polygons != contours.size()) state.SkipWithError("the union lost contours");
    Record(state, "Clipper 6.4.2", seconds);
}

}  // namespace

// 2,000 components of 20 packages (SO-8 like: a body, eight pins with
// their names) painted at their placements on a 1,920 x 1,080 image, as
// the board view's component pass draws them.
void BM_PaintComponents(benchmark::State& state) {
    // Qt keeps references to argc and argv for the life of the application object, so they are
    // static like the object itself.
    static int argc = 1;
    static char name[] = "bench_odb";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // Must be set before the application is constructed, which is when the platform plugin is
        // chosen; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication application(argc, argv);
    }
    std::string eda = "UNITS=INCH\n";
    for (int p = 0; p < 20; ++p) {
        eda += "PKG SO8_" + std::to_string(p) + " 0.05 -0.12 -0.1 0.12 0.1\nRC -0.08 -0.1 0.16 0.2\n";
        for (int pin = 0; pin < 8; ++pin) {
            // Pins 1 to 4 run up the left side and 5 to 8 up the right, 0.05 apart: pin 6 lies at
            // 0.1, -0.025.
            const double x = (pin < 4 ? -0.1 : 0.1), y = -0.075 + 0.05 * (pin % 4);
            eda += "PIN " + std::to_string(pin + 1) + " S " + std::to_string(x) + " " + std::to_string(y) +
                   " 0 E S\nRC " + std::to_string(x - 0.02) + " " + std::to_string(y - 0.01) + " 0.04 0.02\n";
        }
    }
    TODBpp reader;
    reader.ReadEdaData(SplitOdbLines(eda));
    QImage image(1920, 1080, QImage::Format_RGB32);
    QImageCanvas canvas(&image);
    PackageDrawRequest request;
    request.canvas = &canvas;
    request.scale = 100;
    request.componentOutline = true;
    double seconds = 0;
    for (auto _ : state) {
        image.fill(0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) {
            // 50 columns and 40 rows, with centres from 20, 20 to 1882, 1034, all on the image.
            // Component 1234 is package 14 at 1312, 644, turned by 180 degrees and not mirrored.
            request.centreX = 20 + (i % 50) * 38;
            request.centreY = 20 + (i / 50) * 26;
            request.rotation = (i % 4) * 90;
            request.mirrored = (i & 8) != 0;
            reader.DrawPackage(i % 20, request);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "paint-2000", seconds);
}

// Cases run in the order of registration. The layers go from small to large and before the
// decoding and preparation cases, because their peak memory is a maximum over the whole process so
// far.
BENCHMARK(BM_PaintComponents)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertCorpusStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertLayer)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PourUnionOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PourUnionClipper)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeCompressDc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareCpA)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-odb-XXXXXX";
    // mkdtemp writes the unique name over the X characters, so the pattern has to be a writable
    // array.
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    // Tested first because CompressedFile would otherwise generate and compress the text just to
    // print its size when a filter left the decode case out.
    if (g_seconds.count("decode"))
        std::printf("sizes decode-64MiB %ju -> %zu bytes\n",
                    static_cast<uintmax_t>(fs::file_size(CompressedFile(), error)), kTextBytes);
    for (const char* phase : {"prepare", "cleanup", "cp -a", "rm"})
        if (g_seconds.count(phase)) std::printf("seconds %s %.3f\n", phase, g_seconds[phase]);
    // Prints nothing unless both times are there. The lookups add a zero entry for a missing name,
    // so these calls must come after the loop above, whose count test would otherwise print such
    // phases as 0.000. A reference of 4 s against our 2 s prints 2.000.
    auto ratio = [](const char* name, const char* reference, const char* ours) {
        if (g_seconds[reference] > 0 && g_seconds[ours] > 0)
            std::printf("ratio %s %.3f\n", name, g_seconds[reference] / g_seconds[ours]);
    };
    ratio("decode-64MiB", "compress -dc", "decode");
    ratio("prepare-1GiB", "cp -a", "prepare");
    ratio("pour-50000", "Clipper 6.4.2", "pour");
    for (const char* phase : {"step", "layer-250000", "layer-500000", "layer-1000000", "paint-2000"})
        if (g_seconds.count(phase)) std::printf("seconds %s %.3f\n", phase, g_seconds[phase]);
    for (const char* size : {"250000", "500000", "1000000"})
        if (g_seconds.count(std::string("peak-rss-mb layer-") + size))
            std::printf("peak-rss-mb layer-%s %.0f\n", size, g_seconds[std::string("peak-rss-mb layer-") + size]);
    // 1 means time in proportion to the records: 1 s for the quarter and 4.4 s for the whole print
    // 1.100. These lookups also add missing names, so they follow the loops that test for them.
    if (g_seconds["layer-250000"] > 0 && g_seconds["layer-1000000"] > 0)
        std::printf("linear layer %.3f\n", g_seconds["layer-1000000"] / (4 * g_seconds["layer-250000"]));
    // Takes the compressed file and the job with it; the error code keeps a failed removal from
    // throwing after the results are printed.
    fs::remove_all(g_folder, error);
    return 0;
}
