// bench_interpreter: interprets synthetic programs shaped like an isolation
// program (feeds along contours, arcs, rapid lifts between contours) of
// 100,000 and 1,000,000 lines, keeping every record, and runs LinuxCNC's
// rs274 on the same files.  Prints "lines_per_second", the memory held per
// record at 250,000 and 1,000,000 lines (linear growth keeps them equal),
// "ratio interpret_100k_lines" and "ratio interpret_1M_lines" (rs274 time /
// our time), and "growth interpret_100k_to_1M_lines exponent E" (1 for a
// time linear in the program's length; each run starts with the memory of
// the one before given back, as a process's first load).  The million-line program loaded
// from its text as the run reads it (TGCode::InterpretText, with its line map) and its
// run-time estimate are timed too: "ratio interpret_text_1M_lines",
// "ratio interpret_text_and_estimate_1M_lines", and what each adds to the
// whole-file load in percent ("added_percent").  The execution budget's
// guard against a runaway program: an endless loop, without and with moves,
// until the default budget ends it ("runaway_guard NAME SECONDS s MB MB").

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "app/machine/InterpreterDriver.h"
#include "app/machine/TGCode.h"
#include "bench/RatioReporter.h"

namespace {

std::string WriteProgram(int lines) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_interpreter_" + std::to_string(lines) + ".ngc")).string();
    FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "G20 G90 G17 G94\nF25.0\nS12000 M3\n");
    int written = 3;
    for (int contour = 0; written < lines - 1; ++contour) {
        const double x0 = (contour % 100) * 0.05, y0 = (contour / 100 % 100) * 0.05;
        std::fprintf(file, "G0 Z0.02000\nG0 X%.5f Y%.5f\nG1 Z-0.00200\n", x0, y0);
        written += 3;
        double px = x0, py = y0;
        for (int i = 0; i < 40 && written < lines - 1; ++i, ++written) {
            if (i % 10 == 9) {
                // A half circle to the right of the current point.
                px += 0.001;
                std::fprintf(file, "G2 X%.5f Y%.5f I0.000500 J0.000000\n", px, py);
            } else {
                px = x0 + 0.001 * i;
                py = y0 + 0.0007 * (i % 7);
                std::fprintf(file, "G1 X%.5f Y%.5f\n", px, py);
            }
        }
    }
    std::fprintf(file, "M2\n");
    std::fclose(file);
    return path;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

// Interprets once and keeps the records until the end; bytes held per record.
double MemoryPerRecord(const std::string& program, int* records) {
    auto interpreter = std::make_unique<Interpreter>();
    const long before = ResidentBytes();
    ProgramRun run;
    InterpretProgram(*interpreter, program.c_str(), &run);
    const long after = ResidentBytes();
    *records = run.records ? run.records->Count() : 0;
    delete run.records;
    return *records > 0 ? static_cast<double>(after - before) / *records : 0;
}

std::string FindRs274() {
    for (const char* candidate : {"/usr/bin/rs274", "/usr/local/bin/rs274"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// An endless loop with the default budget: how long until the budget ends
// it, and the memory the load holds then.
void MeasureRunawayGuard(const char* name, const std::string& body) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("bench_runaway_") + name + ".ngc")).string();
    std::ofstream(path) << "G20 F10\no100 while [1]\n" << body << "o100 endwhile\nM2\n";
    auto interpreter = std::make_unique<Interpreter>();
    const long before = ResidentBytes();
    const auto started = std::chrono::steady_clock::now();
    ProgramRun run;
    InterpretProgram(*interpreter, path.c_str(), &run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long after = ResidentBytes();
    std::printf("runaway_guard %s %.2f s %.1f MB (error %d, %d records)\n", name, seconds, (after - before) / 1e6,
                run.lastCode, run.records ? run.records->Count() : 0);
    delete run.records;
    std::filesystem::remove(path);
}

// Interprets the program once, keeping its records until the end.  The
// memory of the run before is given back first, so that every run starts
// as the first load of a process does: a short program would otherwise
// find the pages of the one before still mapped and a long one not.
void InterpretOnce(const std::string& program, benchmark::State& state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    auto interpreter = std::make_unique<Interpreter>();
    ProgramRun run;
    InterpretProgram(*interpreter, program.c_str(), &run);
    delete run.records;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int kLines = 1000000;
    const int kSmallLines = 100000;
    const std::string quarter = WriteProgram(kLines / 4);
    const std::string small = WriteProgram(kSmallLines);
    const std::string program = WriteProgram(kLines);

    int quarterRecords = 0, records = 0;
    const double quarterBytes = MemoryPerRecord(quarter, &quarterRecords);
    const double bytes = MemoryPerRecord(program, &records);
    std::printf("memory_per_record 250k_lines %.1f bytes (%d records)\n", quarterBytes, quarterRecords);
    std::printf("memory_per_record 1M_lines %.1f bytes (%d records)\n", bytes, records);
    MeasureRunawayGuard("empty_loop", "");
    MeasureRunawayGuard("loop_with_moves", "G1 X1\nG1 X0\n");

    benchmark::RegisterBenchmark("interpret_100k_lines/ours",
                                 [&small](benchmark::State& state) {
                                     for (auto _ : state) InterpretOnce(small, state);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("interpret_1M_lines/ours",
                                 [&program](benchmark::State& state) {
                                     for (auto _ : state) InterpretOnce(program, state);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    std::ostringstream text;
    text << std::ifstream(program).rdbuf();
    const std::string programText = text.str();
    GCodeLoadSettings().runTimeInfo = false;
    benchmark::RegisterBenchmark("interpret_text_1M_lines/ours",
                                 [&programText](benchmark::State& state) {
                                     for (auto _ : state) {
                                         TGCode loaded;
                                         loaded.InterpretText(programText);
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    auto estimated = std::make_unique<TGCode>();
    estimated->InterpretText(programText);
    benchmark::RegisterBenchmark("estimate_1M_lines/ours",
                                 [&estimated](benchmark::State& state) {
                                     for (auto _ : state) estimated->EstimateTime();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    const std::string rs274 = FindRs274();
    if (rs274.empty()) {
        std::printf("rs274 (package linuxcnc-uspace) is not installed: no ratio\n");
    } else {
        // rs274 takes about ten seconds for the million lines: one run of it
        // keeps the whole benchmark within a minute.
        for (const auto& [name, file, iterations] :
             {std::tuple{"interpret_100k_lines/rs274", small, 3}, std::tuple{"interpret_1M_lines/rs274", program, 1}}) {
            const std::string command = rs274 + " -g " + file + " >/dev/null 2>&1";
            benchmark::RegisterBenchmark(name,
                                         [command](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 if (std::system(command.c_str()) != 0)
                                                     state.SkipWithError("rs274 failed");
                                             }
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations);
        }
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("interpret_1M_lines/ours");
    const double oursSmall = reporter.Time("interpret_100k_lines/ours");
    const double reference = reporter.Time("interpret_1M_lines/rs274");
    const double referenceSmall = reporter.Time("interpret_100k_lines/rs274");
    if (ours > 0) std::printf("lines_per_second %.0f\n", kLines / (ours / 1000));
    if (oursSmall > 0 && referenceSmall > 0)
        std::printf("ratio interpret_100k_lines %.3f\n", referenceSmall / oursSmall);
    if (ours > 0 && reference > 0) std::printf("ratio interpret_1M_lines %.3f\n", reference / ours);
    // The exponent of the time's growth with the length (1: linear), in
    // real and in processor time (the latter less disturbed by other load).
    const double cpu = reporter.CpuTime("interpret_1M_lines/ours");
    const double cpuSmall = reporter.CpuTime("interpret_100k_lines/ours");
    const double decade = std::log(static_cast<double>(kLines) / kSmallLines);
    if (ours > 0 && oursSmall > 0 && cpu > 0 && cpuSmall > 0)
        std::printf("growth interpret_100k_to_1M_lines exponent %.3f (processor time %.3f)\n",
                    std::log(ours / oursSmall) / decade, std::log(cpu / cpuSmall) / decade);
    const double textLoad = reporter.Time("interpret_text_1M_lines/ours");
    const double estimate = reporter.Time("estimate_1M_lines/ours");
    if (textLoad > 0 && reference > 0) {
        std::printf("ratio interpret_text_1M_lines %.3f\n", reference / textLoad);
        std::printf("ratio interpret_text_and_estimate_1M_lines %.3f\n", reference / (textLoad + estimate));
    }
    if (ours > 0 && textLoad > 0) {
        std::printf("added_percent line_map %.1f\n", 100 * (textLoad - ours) / ours);
        std::printf("added_percent estimate %.1f\n", 100 * estimate / ours);
    }
    for (const std::string& file : {quarter, small, program}) std::filesystem::remove(file);
    benchmark::Shutdown();
    return 0;
}
