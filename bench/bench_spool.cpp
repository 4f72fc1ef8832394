// bench_spool: an A4 print stream at 1,000 and 4,000 dpi decoded, cropped
// and thinned as the spool watcher does (targets: under 0.5 s and 4 s), with
// the peak resident size after each; ImageMagick's thinning (-morphology
// Erode Plus:1 on the ink) of a quarter A4 page at 1,000 dpi as the
// reference, against ours of the same page:
//   ratio a4_quarter_1000dpi <ImageMagick time / our time>
// and a 25 KB stream that claims a page of 100,032 x 64,406 pixels, which
// must be refused at once (target: under a second, under 100 MB peak).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ReferenceTiming.h"
#include "app/geometry/PbmFile.h"
#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"

namespace {

// A4 (or a quarter of it: half its width and height) at dpi: lines of
// "text" (blocks 0.1 inch high, words of varying length) over the page.
Raster1 MakePage(int dpi, bool quarter = false) {
    Raster1 page;
    const int width = dpi * 827 / (quarter ? 200 : 100), height = dpi * 1169 / (quarter ? 200 : 100);
    page.Create(width, height);
    const int line = dpi / 10, gap = dpi / 20, margin = dpi / 2;
    for (int top = margin; top + line < height - margin; top += line + gap)
        for (int x = margin, word = 0; x < width - margin; ++word) {
            const int length = dpi / 10 * (1 + (word * 7 + top) % 5);
            for (int y = top; y < top + line; ++y)
                for (int i = x; i < std::min(x + length, width - margin); ++i)
                    if ((i / (dpi / 50) + y / (dpi / 50)) % 3 != 0) page.SetPixel(i, y, true);
            x += length + dpi / 20;
        }
    return page;
}

// The quarter page is keyed by its negated dpi.
std::map<int, std::string>& Streams() {
    static std::map<int, std::string> streams;
    return streams;
}

const std::string& StreamAt(int dpi) {
    std::string& stream = Streams()[dpi];
    if (stream.empty()) {
        const Raster1 page = MakePage(dpi < 0 ? -dpi : dpi, dpi < 0);
        std::string error;
        EncodeSpoolStream(page.Bits(), page.Width(), page.Height(), page.Stride(), dpi < 0 ? -dpi : dpi, stream, error);
    }
    return stream;
}

void DecodeCropErode(benchmark::State& state, int dpi) {
    const std::string& stream = StreamAt(dpi);
    CreateSpoolList();
    for (auto _ : state) {
        TNTPRNDecode decoder;
        if (!decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()))
            state.SkipWithError("the stream did not decode");
        SpoolPage page;
        TakeNextSpoolJob(page);
        benchmark::DoNotOptimize(page.Bits.data());
    }
    FreeSpoolList();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
    state.counters["stream_mb"] = stream.size() / 1048576.0;
}

// Its first and last rows, 12,500 bytes each, and nothing between.
std::string ClaimOfAHugePage() {
    const std::string row(12500, '\xFF');
    return "#StartJob#Res_4000#SizeA4<64406,99999>#BeginDoc#BeginPage#MoveCursorY<0>" + row + "#MoveCursorY<64405>" +
           row + "#EndPage#EndDoc";
}

void RefuseClaim(benchmark::State& state) {
    const std::string stream = ClaimOfAHugePage();
    CreateSpoolList();
    for (auto _ : state) {
        TNTPRNDecode decoder;
        if (decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()))
            state.SkipWithError("the claim was decoded");
    }
    FreeSpoolList();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
    state.counters["stream_kb"] = stream.size() / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // First, so that the peak is its own.
    benchmark::RegisterBenchmark("claim_100032x64406px/refused", RefuseClaim)->Unit(benchmark::kMillisecond);
    for (int dpi : {1000, 4000})
        benchmark::RegisterBenchmark(("a4_" + std::to_string(dpi) + "dpi/ours").c_str(), DecodeCropErode, dpi)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    // ImageMagick's resource policy refuses a whole A4 page at 1,000 dpi.
    benchmark::RegisterBenchmark("a4_quarter_1000dpi/ours", DecodeCropErode, -1000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // ImageMagick's thinning of the quarter page at 1,000 dpi.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_spool";
    std::filesystem::create_directories(dir);
    const std::string page = (dir / "a4.pbm").string(), out = (dir / "out.pbm").string();
    std::ofstream(page, std::ios::binary) << EncodePbm(MakePage(1000, true));
    const double reference =
        bench::BestOfThreeSeconds({"convert", page, "-negate", "-morphology", "Erode", "Plus:1", "-negate", out}, out);
    const double ours = reporter.Time("a4_quarter_1000dpi/ours") / 1000.0;
    if (reference > 0 && ours > 0)
        std::printf("ratio a4_quarter_1000dpi %.2f\n", reference / ours);
    else
        std::printf("ratio a4_quarter_1000dpi unavailable (ImageMagick's convert did not run)\n");
    std::filesystem::remove_all(dir);
    return 0;
}
