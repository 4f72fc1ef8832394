// bench_xlsx: loading a workbook of one sheet of 70,000 rows of 10 numbers
// (1.47 million elements in its worksheet part) with LoadWorkbook, side by
// side with openpyxl's read-only load iterating every cell (python3 with
// Debian's python3-openpyxl).  The workbook is written once, with minizip,
// before the runs.  After the table: "cells N", "seconds load S",
// "peak-rss-mb load M" (a child process that only loads the workbook: its
// peak resident size), "seconds openpyxl S" and "ratio load R" (openpyxl's
// time / ours; above 1 is faster than openpyxl).  Target: under 2 s and
// 1 GiB.

#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/pnp/xlsx/XlsxWorkbook.h"
#include "bench/ReferenceTiming.h"

namespace {

namespace fs = std::filesystem;

// The product of these two, 700,000, is the cell count each loader must reach. The openpyxl script
// holds it as a literal, so a change here must be made there too. Columns are lettered 'A' + c,
// which gives valid names only up to 26 columns.
constexpr int kRows = 70000;
constexpr int kColumns = 10;

// Set by main before the benchmarks run, since Workbook() puts its file here; main removes the
// folder at the end.
fs::path g_folder;
// Results by the name they are printed under. A key is missing when its benchmark was filtered out
// or gave up before storing, and main then prints no line for it.
std::map<std::string, double> g_values;

bool WriteMember(zipFile zip, const char* name, const std::string& bytes) {
    zip_fileinfo info{};
    return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                 0) == ZIP_OK &&
           zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(zip) == ZIP_OK;
}

// The workbook, its sheet written row block by row block.
std::string Workbook() {
    // The static initializer runs on the first call only, and the callers make that call ahead of
    // their loops, so writing the file is never timed. A failure is kept as well: every later call
    // returns the same empty string and its benchmark is skipped.
    static const std::string path = [] {
        const std::string file = (g_folder / "numbers.xlsx").string();
        const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string package = "http://schemas.openxmlformats.org/package/2006/relationships";
        zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
        if (!zip) return std::string();
        bool written =
            WriteMember(zip, "[Content_Types].xml",
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>") &&
            WriteMember(zip, "_rels/.rels",
                        "<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" + types +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>") &&
            WriteMember(zip, "xl/workbook.xml",
                        "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + types +
                            "\"><sheets><sheet name=\"Numbers\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>") &&
            WriteMember(zip, "xl/_rels/workbook.xml.rels",
                        "<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" + types +
                            "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
        // The sheet is opened by hand instead of through WriteMember, because its bytes arrive in
        // several writes to one open member.
        zip_fileinfo info{};
        written = written && zipOpenNewFileInZip64(zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0,
                                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        std::string block = "<worksheet xmlns=\"" + main + "\"><sheetData>";
        for (int r = 1; written && r <= kRows; ++r) {
            block += "<row r=\"" + std::to_string(r) + "\">";
            for (int c = 0; c < kColumns; ++c) {
                char cell[96];
                // Row 1, column 0 gives cell A1 with -993.007919: 7 % 2000 - 1000 before the
                // point, 7919 padded to six digits after it. The largest product sum, at row
                // 70,000, is about 555 million and still fits an int.
                std::snprintf(cell, sizeof cell, "<c r=\"%c%d\"><v>%d.%06d</v></c>", 'A' + c, r,
                              (r * 7 + c) % 2000 - 1000, (r * 7919 + c * 104729) % 1000000);
                block += cell;
            }
            block += "</row>";
            if (r == kRows) block += "</sheetData></worksheet>";
            // A block is flushed once it passes 1 MiB, which keeps memory small. The last row
            // flushes whatever is left, including the closing tags appended just above.
            if (block.size() > (1 << 20) || r == kRows) {
                written = zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(block.size())) == ZIP_OK;
                block.clear();
            }
        }
        written = written && zipCloseFileInZip(zip) == ZIP_OK;
        // zipClose stands first in the condition so that the archive is closed even when an
        // earlier write failed.
        return zipClose(zip, nullptr) == ZIP_OK && written ? file : std::string();
    }();
    return path;
}

// Returns 0 when the load fails, which no caller takes for the expected count. Only the first
// sheet is counted.
size_t LoadCells(const std::string& path) {
    pnp_xlsx::Workbook workbook;
    std::string error;
    if (!pnp_xlsx::LoadWorkbook(path.c_str(), workbook, error)) return 0;
    size_t cells = 0;
    for (const pnp_xlsx::Row& row : workbook.sheets.front().rows) cells += row.cells.size();
    return cells;
}

void BM_LoadWorkbook(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty()) return state.SkipWithError("the workbook was not written");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const size_t cells = LoadCells(path);
        // The interval covers the load, the count over the rows and the release of the workbook,
        // which is local to LoadCells.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cells != size_t(kRows) * kColumns) state.SkipWithError("the workbook did not load whole");
        g_values["cells"] = double(cells);
    }
    g_values["seconds load"] = seconds / double(state.iterations());
}

// The peak resident size of a child that loads the workbook once.
void BM_LoadWorkbookPeakMemory(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty()) return state.SkipWithError("the workbook was not written");
    for (auto _ : state) {
        const pid_t child = fork();
        // The child reports through its exit status. _exit skips the exit handlers and stdio
        // flushing it inherited, so output buffered by the parent is not written twice.
        if (child == 0) _exit(LoadCells(path) == size_t(kRows) * kColumns ? 0 : 1);
        int status = 0;
        rusage usage{};
        // The fork result is tested first, because wait4 with -1 would wait for any child. The
        // status is read only after wait4 has filled it in.
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("the child did not load the workbook");
        // Linux gives ru_maxrss in KiB, so 524,288 becomes 512.
        g_values["peak-rss-mb load"] = static_cast<double>(usage.ru_maxrss) / 1024;
    }
}

void BM_OpenpyxlReadOnly(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty()) return state.SkipWithError("the workbook was not written");
    // Exits with 0 only if all 700,000 values were iterated, so a partial read counts as a
    // failure.
    const char* script =
        "import sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "cells = sum(1 for sheet in book.worksheets for row in sheet.iter_rows(values_only=True) for value in row)\n"
        "sys.exit(0 if cells == 700000 else 1)\n";
    for (auto _ : state) {
        // The command is a whole Python run, so interpreter start and the import of openpyxl are
        // part of it.
        const double seconds = bench::BestOfThreeSeconds({"/usr/bin/python3", "-c", script, path}, "");
        if (seconds < 0) return state.SkipWithError("openpyxl failed (python3-openpyxl installed?)");
        g_values["seconds openpyxl"] = seconds;
    }
}

}  // namespace

// The child first, while this process holds little of its own.
BENCHMARK(BM_LoadWorkbookPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// The count is fixed at three, so "seconds load" is the mean of three loads.
BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlReadOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/mivra-bench-xlsx-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_values.count("cells")) std::printf("cells %.0f\n", g_values["cells"]);
    for (const char* name : {"seconds load", "peak-rss-mb load", "seconds openpyxl"})
        if (g_values.count(name)) std::printf("%s %.3f\n", name, g_values[name]);
    // Indexing adds a missing key as 0, so a filtered run prints no ratio and never divides by
    // zero. This must stay below the count() checks, which would otherwise find those added keys.
    if (g_values["seconds load"] > 0 && g_values["seconds openpyxl"] > 0)
        std::printf("ratio load %.3f\n", g_values["seconds openpyxl"] / g_values["seconds load"]);
    std::error_code error;
    // With the error_code overload a failed removal does not throw, and the exit status stays 0.
    fs::remove_all(g_folder, error);
    return 0;
}
