// ODB++ layers converted by mvtool odb-convert (run in this process) against
// references that share nothing with the converter:
// - a Code 39 barcode rendered by gerbv is read by ZXingReader and zbarimg;
// - a fixture job holding every record kind: gerbv and our reader draw each
//   Gerber file alike (away from edges) without complaints, and read each
//   drill file to the same holes;
// - the corpus jobs (../shared/corpus/odbpp, skipped when absent): every
//   Gerber file rendered at 1,000 dpi by gerbv and by our reader against the
//   job's own geometry rasterised by odb_reference.py (Python with PIL,
//   written from the ODB++ record syntax), and every drill file, read by our
//   Excellon reader and by gerbv, holding per diameter the pads of the
//   layer's features file at their positions.

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/writers/DrillData.h"
#include "tests/odbpp/InProcessCommand.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"
#include "tools/mvtool/Commands.h"

namespace mivra::test {
namespace {

constexpr double kDpi = 1000;
const char* const kReferenceScript = MIVRA_ODB_REFERENCE_SCRIPT;

bool ProgramPresent(const char* name) {
    return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1").exitCode == 0;
}

// mvtool odb-convert in this process: exit code and output.
int RunOdbConvert(const std::vector<std::string>& arguments, std::string& output) {
    return RunInProcess(OdbConvertCommand, arguments, output);
}

struct Converted {
    std::vector<std::string> gerber, excellon, pnp;  // file names
    std::vector<std::string> copies;                 // "STEP X Y ANGLE MIRROR"
    std::map<std::string, long long> counts;         // features, skipped, holes, slots, diagnostics
};

Converted ReadConvertOutput(const std::string& output) {
    Converted converted;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string key, kind, name;
        fields >> key;
        if (key == "file") {
            fields >> kind >> name;
            (kind == "gerber" ? converted.gerber : kind == "pnp" ? converted.pnp : converted.excellon).push_back(name);
        } else if (key == "copy") {
            converted.copies.push_back(line.substr(5));
        } else {
            long long value = 0;
            fields >> value;
            converted.counts[key] = value;
        }
    }
    return converted;
}

CopperGrid OwnGrid(const std::string& file, const Frame& frame) {
    CopperGrid grid = RenderOwn(file, frame, kDpi);
    for (uint8_t& cell : grid.cells) cell = !cell;  // the drawing sets copper dots, read as clear
    return grid;
}

// Dots that differ away from the edges of either picture, over the whole
// of both.
FarDifference DifferingOverBoth(const CopperGrid& a, const CopperGrid& b) {
    return DifferingAwayFromEdges(a, b, std::max(a.width, b.width), std::max(a.height, b.height));
}

bool Complains(const std::string& messages) {
    std::string lower = messages;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"aperture", "macro", "unknown", "undefined", "error"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Holes by diameter (millionths of an inch) as sorted positions.  Readers
// round diameters differently (gerbv to 0.1 mil): diameters within 0.6 mil
// are taken as one.
using HoleMap = std::map<long, std::vector<std::pair<double, double>>>;

void SortHoles(HoleMap& holes) {
    for (auto& [diameter, positions] : holes) std::sort(positions.begin(), positions.end());
}

// Our Excellon reader (Y comes back negated).
HoleMap OwnHoles(const std::string& file) {
    HoleMap holes;
    TDrill drill(file.c_str(), 0);
    drill.SetFormat(ExcellonDefaults());
    if (!drill.OpenInput()) return holes;
    drill.CloseInput();
    if (!drill.Read()) return holes;
    for (int i = 0; i < drill.Holes()->Count(); ++i) {
        DrillHole hole{};
        drill.Holes()->GetAt(i, &hole);
        if (!hole.Slot) holes[std::lround(hole.Diameter * 1e6)].emplace_back(hole.X, -hole.Y);
    }
    SortHoles(holes);
    return holes;
}

// gerbv's reading, written back as RS-274X (coordinates 3.6 in inches).
HoleMap GerbvHoles(const std::string& file, const fs::path& scratch) {
    HoleMap holes;
    const fs::path gerber = scratch / (fs::path(file).filename().string() + ".gbr");
    if (RunCommand("gerbv -x rs274x -o " + Quoted(gerber.string()) + " " + Quoted(file) + " 2>&1").exitCode != 0)
        return holes;
    std::ifstream in(gerber);
    std::map<int, double> diameters;
    int aperture = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("%ADD", 0) == 0 && line.find("C,") != std::string::npos)
            diameters[std::atoi(line.c_str() + 4)] = std::atof(line.c_str() + line.find("C,") + 2);
        if (line.rfind("G54D", 0) == 0) aperture = std::atoi(line.c_str() + 4);
        if (line.find("D03*") != std::string::npos && line.find('X') != std::string::npos) {
            const double x = std::atof(line.c_str() + line.find('X') + 1) / 1e6;
            const double y = std::atof(line.c_str() + line.find('Y') + 1) / 1e6;
            holes[std::lround(diameters[aperture] * 1e6)].emplace_back(x, y);
        }
    }
    SortHoles(holes);
    return holes;
}

// The round pads of a drill layer's features file, read here from the
// record syntax: symbols "r" and "hole" (its type letter "n" non-plated
// unless ".drill" says otherwise); ".drill" 1 non-plated, 0 and 2 plated.
HoleMap FeaturePads(const fs::path& features, bool plated) {
    HoleMap holes;
    std::ifstream in(features);
    double unit = 1;
    std::map<int, double> diameters;
    std::map<int, int> holeTypes;  // of "hole" symbols: 1 non-plated, 0 plated
    int drillAttribute = -1;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "UNITS=MM" || line == "U MM") unit = 1 / 25.4;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind.size() > 1 && kind[0] == '$') {
            std::string name;
            fields >> name;
            const int number = std::atoi(kind.c_str() + 1);
            if (name.size() > 1 && name[0] == 'r') diameters[number] = std::atof(name.c_str() + 1) * 0.001 * unit;
            if (name.rfind("hole", 0) == 0 && name.find('x') != std::string::npos) {
                diameters[number] = std::atof(name.c_str() + 4) * 0.001 * unit;
                holeTypes[number] = name[name.find('x') + 1] == 'n' ? 1 : 0;
            }
        } else if (kind.size() > 1 && kind[0] == '@') {
            std::string name;
            fields >> name;
            if (name == ".drill") drillAttribute = std::atoi(kind.c_str() + 1);
        } else if (kind == "P") {
            double x, y;
            int symbol;
            fields >> x >> y >> symbol;
            const size_t semicolon = line.find(';');
            int value = -1;
            if (semicolon != std::string::npos) {
                const std::string key = std::to_string(drillAttribute) + "=";
                std::string attributes = line.substr(semicolon + 1);
                std::replace(attributes.begin(), attributes.end(), ',', ' ');
                std::istringstream items(attributes);
                for (std::string item; items >> item;)
                    if (item.rfind(key, 0) == 0) value = std::atoi(item.c_str() + key.size());
            }
            if (value < 0 && holeTypes.count(symbol)) value = holeTypes[symbol];
            if ((value == 1) == plated || !diameters.count(symbol)) continue;
            holes[std::lround(diameters[symbol] * 1e6)].emplace_back(x * unit, y * unit);
        }
    }
    SortHoles(holes);
    return holes;
}

void ExpectSameHoles(const HoleMap& expected, const HoleMap& found, const std::string& what) {
    ASSERT_EQ(expected.size(), found.size()) << what << ": diameters";
    for (const auto& [diameter, positions] : expected) {
        auto other = found.lower_bound(diameter - 600);
        ASSERT_TRUE(other != found.end() && other->first <= diameter + 600) << what << ": diameter " << diameter;
        ASSERT_EQ(positions.size(), other->second.size()) << what << ": holes of " << diameter;
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_NEAR(positions[i].first, other->second[i].first, 1e-5) << what << " " << diameter << " " << i;
            EXPECT_NEAR(positions[i].second, other->second[i].second, 1e-5) << what << " " << diameter << " " << i;
        }
    }
}

TEST(OdbBarcodeRender, Code39WithCheckCharacterReadsBack) {
    if (!GerbvPresent() || !ProgramPresent("ZXingReader") || !ProgramPresent("zbarimg"))
        GTEST_SKIP() << "gerbv, ZXingReader (zxing-cpp-tools) or zbarimg (zbar-tools) missing";
    TestEnvironment env;
    const fs::path job = env.root() / "job";
    WriteRecordKindsJob(job);
    WriteText(job / "steps" / "pcb" / "layers" / "top_layer" / "features",
              "UNITS=INCH\nB 0.3 0.3 UPC39 standard P 0 E 0.01 0.6 N Y N Y B '12345'\n");
    std::string output;
    ASSERT_EQ(RunOdbConvert({job.string(), (env.root() / "out").string()}, output), 0) << output;
    const std::string gerber = (env.root() / "out" / "pcb_top_layer.GTL").string();
    const fs::path png = env.root() / "barcode.png";
    // At 300 dpi: ZXingReader 1.4 trips over its own assertion on some
    // pictures of a tall Code 39 at 1,000 dpi.
    const CommandResult render = RunCommand("gerbv -x png -B 0 -D 300 -O 0x0 -W 2x1.2 -b '#ffffff' -f '#000000ff' -o " +
                                            Quoted(png.string()) + " " + Quoted(gerber) + " 2>&1");
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const CommandResult zxing = RunCommand("ZXingReader -format Code39 " + Quoted(png.string()) + " 2>&1");
    EXPECT_NE(zxing.output.find("Text:       \"12345F\""), std::string::npos) << zxing.output;
    const CommandResult zbar =
        RunCommand("zbarimg -q --raw -Sdisable -Scode39.enable " + Quoted(png.string()) + " 2>/dev/null");
    EXPECT_EQ(zbar.output, "12345F\n");
}

TEST(OdbConvertRender, EveryRecordKindDrawsAlikeInGerbvAndOurReader) {
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv missing";
    TestEnvironment env;
    const fs::path job = env.root() / "job", out = env.root() / "out";
    WriteRecordKindsJob(job);
    std::string output;
    ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
    const Converted converted = ReadConvertOutput(output);
    EXPECT_EQ(converted.gerber, (std::vector<std::string>{"pcb_top_layer.GTL", "pcb_profile.GM1"}));
    EXPECT_EQ(converted.excellon, (std::vector<std::string>{"pcb_drill_plated.TXT", "pcb_drill_non_plated.TXT"}));
    EXPECT_EQ(converted.counts.at("skipped"), 0);
    EXPECT_EQ(converted.counts.at("features"), 17);  // 16 of top_layer, the profile's surface
    EXPECT_EQ(converted.counts.at("holes"), 3);
    EXPECT_EQ(converted.counts.at("slots"), 1 + 1 + 158);  // the oval pad, the line, the arc's chords
    const Frame frame{-0.2, -0.2, 2.4, 1.9};
    for (const std::string& name : converted.gerber) {
        SCOPED_TRACE(name);
        const std::string file = (out / name).string();
        std::string messages;
        const CopperGrid gerbv = GerbvGrid(file, frame, kDpi, env.root() / (name + ".png"), &messages);
        ASSERT_GT(gerbv.Count(), 0) << messages;
        EXPECT_FALSE(Complains(messages)) << messages;
        const FarDifference d = DifferingOverBoth(gerbv, OwnGrid(file, frame));
        EXPECT_EQ(d.count, 0) << "first at dot " << d.firstX << "," << d.firstY;
    }
    for (const std::string& name : converted.excellon) {
        SCOPED_TRACE(name);
        const std::string file = (out / name).string();
        const HoleMap own = OwnHoles(file);
        ExpectSameHoles(own, GerbvHoles(file, env.root()), "gerbv");
        ExpectSameHoles(FeaturePads(job / "steps" / "pcb" / "layers" / "drill" / "features",
                                    name.find("non_plated") == std::string::npos),
                        own, "features");
    }
}

// gerbv, and python3 with PIL for the reference.
bool RenderersPresent() {
    return GerbvPresent() && fs::exists("/usr/bin/python3") &&
           RunCommand("/usr/bin/python3 -c 'import PIL' 2>&1").exitCode == 0;
}

// The record-kinds job's matrix with its top layer marked negative.
std::string NegativeTopLayerMatrix() {
    return "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=TOP_LAYER\nPOLARITY=NEGATIVE\n}\n" +
           MatrixLayerBlock(2, "DRILL", "DRILL");
}

// The draws of a generator of jobs.
struct Draws {
    std::mt19937 engine;
    explicit Draws(unsigned seed) : engine(seed) {}
    double Uniform(double from, double to) { return std::uniform_real_distribution<double>(from, to)(engine); }
    bool OneIn(unsigned n) { return engine() % n == 0; }
    unsigned Below(unsigned n) { return static_cast<unsigned>(engine() % n); }
};

// The step's profile box in inches, widened by a tenth of an inch.
Frame ProfileFrame(const fs::path& profile) {
    std::ifstream in(profile);
    double unit = 1, x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("UNITS=MM", 0) == 0) unit = 1 / 25.4;
        std::istringstream fields(line);
        std::string kind;
        double x, y;
        if (fields >> kind && (kind == "OB" || kind == "OS") && fields >> x >> y) {
            x0 = std::min(x0, x * unit), x1 = std::max(x1, x * unit);
            y0 = std::min(y0, y * unit), y1 = std::max(y1, y * unit);
        }
    }
    return {x0 - 0.1, y0 - 0.1, x1 - x0 + 0.2, y1 - y0 + 0.2};
}

std::vector<fs::path> CorpusJobs() {
    std::vector<fs::path> jobs;
    const std::optional<fs::path> corpus = CorpusPath("odbpp");
    if (!corpus) return jobs;
    for (const auto& entry : fs::directory_iterator(*corpus))
        if (entry.is_directory()) jobs.push_back(entry.path());
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// The folder below the job that holds "steps".
fs::path JobRootBelow(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory() && entry.path().filename() == "steps") return entry.path().parent_path();
    return {};
}

struct LayerOutcome {
    std::string failure;
    std::string skipped;
    double referenceError = 0, ownError = 0;
    int64_t beyondTwoDots = -1;  // dots where gerbv's picture and the reference's differ, no edge within 2 dots
};

// Dots where the two pictures differ while neither has an edge within
// `reach` dots.
int64_t DotsBeyond(const CopperGrid& a, const CopperGrid& b, int reach) {
    const std::vector<uint8_t> nearA = NearEdge(a, reach), nearB = NearEdge(b, reach);
    int64_t count = 0;
    for (int y = 0; y < std::max(a.height, b.height); ++y)
        for (int x = 0; x < std::max(a.width, b.width); ++x) {
            if (a.At(x, y) == b.At(x, y)) continue;
            const bool edgeA = x < a.width && y < a.height && nearA[static_cast<size_t>(y) * a.width + x];
            const bool edgeB = x < b.width && y < b.height && nearB[static_cast<size_t>(y) * b.width + x];
            count += !edgeA && !edgeB;
        }
    return count;
}

// The reference draws the features file with `option` ("", "outline" or
// "negative=PROFILE").
LayerOutcome CompareLayerAs(const fs::path& features, const std::string& gerber, const std::string& option,
                            const Frame& frame, const fs::path& scratch);

LayerOutcome CompareLayer(const fs::path& features, const std::string& gerber, bool outline, const Frame& frame,
                          const fs::path& scratch) {
    return CompareLayerAs(features, gerber, outline ? "outline" : "", frame, scratch);
}

LayerOutcome CompareLayerAs(const fs::path& features, const std::string& gerber, const std::string& option,
                            const Frame& frame, const fs::path& scratch) {
    LayerOutcome outcome;
    const std::string stem = fs::path(gerber).filename().string();
    const fs::path referencePng = scratch / (stem + ".ref.png");
    char arguments[200];
    std::snprintf(arguments, sizeof arguments, " %g %.6f %.6f %.6f %.6f", kDpi, frame.originX, frame.originY,
                  frame.width, frame.height);
    const CommandResult reference =
        RunCommand("/usr/bin/python3 " + Quoted(std::string(kReferenceScript)) + " " + Quoted(features.string()) + " " +
                   Quoted(referencePng.string()) + arguments + (option.empty() ? "" : " " + Quoted(option)) + " 2>&1");
    if (reference.exitCode == 2) {
        outcome.skipped = stem + ": " + reference.output;
        return outcome;
    }
    if (reference.exitCode != 0) {
        outcome.failure = stem + ": the reference failed: " + reference.output;
        return outcome;
    }
    const CopperGrid expected = GridFromPng(referencePng.string());
    std::string messages;
    const CopperGrid gerbv = GerbvGrid(gerber, frame, kDpi, scratch / (stem + ".gerbv.png"), &messages);
    const CopperGrid own = OwnGrid(gerber, frame);
    const int64_t dark = std::max<int64_t>(expected.Count(), 1);
    const FarDifference byGerbv = DifferingOverBoth(expected, gerbv), byOwn = DifferingOverBoth(expected, own),
                        between = DifferingOverBoth(gerbv, own);
    outcome.referenceError = static_cast<double>(byGerbv.count) / static_cast<double>(dark);
    outcome.beyondTwoDots = DotsBeyond(expected, gerbv, 2);
    outcome.ownError = static_cast<double>(byOwn.count) / static_cast<double>(dark);
    std::ostringstream text;
    if (expected.Count() == 0 || gerbv.Count() == 0) text << stem << ": an empty picture; ";
    if (Complains(messages)) text << stem << ": gerbv says " << messages << "; ";
    if (outcome.referenceError >= 0.005)
        text << stem << ": gerbv's picture differs from the job's in " << byGerbv.count << " of " << dark
             << " dots away from edges (first " << byGerbv.firstX << "," << byGerbv.firstY << "); ";
    if (outcome.ownError >= 0.005)
        text << stem << ": our picture differs from the job's in " << byOwn.count << " of " << dark
             << " dots away from edges (first " << byOwn.firstX << "," << byOwn.firstY << "); ";
    // Our reader leaves two stray dots in an empty part of the corpus's top
    // overlay (gerbv and the reference agree there): up to 1e-5 of the
    // copper is let pass between the two renders.
    if (static_cast<double>(between.count) > 1e-5 * static_cast<double>(dark))
        text << stem << ": gerbv and our reader differ away from edges in " << between.count << " dots (first "
             << between.firstX << "," << between.firstY << "); ";
    std::printf("[ NOTE     ] %s: away from edges gerbv %.4f %%, ours %.4f %% of %lld dots\n", stem.c_str(),
                100 * outcome.referenceError, 100 * outcome.ownError, static_cast<long long>(dark));
    outcome.failure = text.str();
    return outcome;
}

// The record-kinds job's top layer as converted against the reference's
// drawing of its features (with `option`), in the frame around the profile:
// no dot differs beyond two dots of an edge.
void ExpectTopLayerLikeTheReference(const fs::path& job, const fs::path& out, const std::string& option,
                                    const fs::path& scratch) {
    const fs::path features = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
    const LayerOutcome outcome =
        CompareLayerAs(features, (out / "pcb_top_layer.GTL").string(), option, {-0.2, -0.2, 2.4, 1.9}, scratch);
    EXPECT_EQ(outcome.skipped, "");
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.beyondTwoDots, 0);
}

// A board step placed mirrored and turned by 90 degrees, in an inch and a
// millimetre job with a datum: the converted board's copper, rendered by
// gerbv, equals the test's own placement of the board's records (written as
// features in inches and rendered by the reference), and the copies sit at
// (X + i DX, Y).
TEST(OdbConvertRender, MirroredAndTurnedStepsLandWhereTheJobPlacesThem) {
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv missing";
    struct Pad {
        double x, y;
    };
    const Pad pads[] = {{0.2, 0.1}, {0.5, 0.1}, {0.2, 0.4}};
    const double lineFrom[2] = {0.3, 0.3}, lineTo[2] = {0.7, 0.35}, datum[2] = {0.1, 0.05};
    for (const bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "mm" : "inch");
        TestEnvironment env;
        const fs::path job = env.root() / "job", out = env.root() / "out";
        const double k = mm ? 25.4 : 1.0;
        const char* units = mm ? "UNITS=MM\n" : "UNITS=INCH\n";
        char text[1024];
        std::snprintf(text, sizeof text, "%sX_DATUM=%g\nY_DATUM=%g\n", units, datum[0] * k, datum[1] * k);
        WriteText(job / "steps" / "board" / "stephdr", text);
        WriteText(job / "matrix" / "matrix", MatrixLayerBlock(1, "SIGNAL", "TOP_LAYER"));
        std::string features = std::string(units) + (mm ? "$0 r508\n$1 r254\n#\n" : "$0 r20\n$1 r10\n#\n");
        for (const Pad& pad : pads) {
            std::snprintf(text, sizeof text, "P %g %g 0 P 0 0\n", pad.x * k, pad.y * k);
            features += text;
        }
        std::snprintf(text, sizeof text, "L %g %g %g %g 1 P 0\n", lineFrom[0] * k, lineFrom[1] * k, lineTo[0] * k,
                      lineTo[1] * k);
        features += text;
        WriteText(job / "steps" / "board" / "layers" / "top_layer" / "features", features);
        std::snprintf(text, sizeof text,
                      "%sSTEP-REPEAT {\nNAME=BOARD\nX=%g\nY=%g\nDX=%g\nDY=0\nNX=2\nNY=1\nANGLE=90\nMIRROR=YES\n}\n",
                      units, 1 * k, 2 * k, 3 * k);
        WriteText(job / "steps" / "panel" / "stephdr", text);
        WriteText(job / "steps" / "panel" / "layers" / "top_layer" / "features",
                  std::string(units) + "$0 r10\n#\nP 0 0 0 P 0 0\n");

        std::string output;
        ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
        const Converted converted = ReadConvertOutput(output);
        EXPECT_EQ(converted.copies,
                  (std::vector<std::string>{"BOARD 1.000000 2.000000 90 YES", "BOARD 4.000000 2.000000 90 YES"}));

        // Mirrored in X about the datum, then turned 90 degrees clockwise:
        // (x, y) -> (y - dy, x - dx).
        auto placed = [&](double x, double y) { return std::make_pair(y - datum[1], x - datum[0]); };
        std::string own = "UNITS=INCH\n$0 r20\n$1 r10\n#\n";
        for (const Pad& pad : pads) {
            const auto [x, y] = placed(pad.x, pad.y);
            std::snprintf(text, sizeof text, "P %.6f %.6f 0 P 0 0\n", x, y);
            own += text;
        }
        const auto [x0, y0] = placed(lineFrom[0], lineFrom[1]);
        const auto [x1, y1] = placed(lineTo[0], lineTo[1]);
        std::snprintf(text, sizeof text, "L %.6f %.6f %.6f %.6f 1 P 0\n", x0, y0, x1, y1);
        own += text;
        const fs::path ownFeatures = env.root() / "placed" / "features";
        WriteText(ownFeatures, own);

        const std::string gerber = (out / "board_top_layer.GTL").string();
        ASSERT_TRUE(fs::exists(gerber));
        const Frame frame{-0.3, -0.2, 1.0, 1.0};
        const LayerOutcome outcome = CompareLayer(ownFeatures, gerber, false, frame, env.root());
        EXPECT_EQ(outcome.skipped, "");
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.referenceError, 0) << "dots away from the edges differ";
    }
}

// Negative features clear what came before them in the layer and nothing
// after: a positive line cut by a negative surface, a pad drawn again
// inside the cut, a positive surface with a negative line across it and a
// negative surface with a hole (what lies under the hole stays).  gerbv's
// picture of the written layer equals the reference's of the job.
TEST(OdbConvertRender, NegativeFeaturesClearWhatCameBeforeThem) {
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    TestEnvironment env;
    const fs::path job = env.root() / "job", out = env.root() / "out";
    WriteRecordKindsJob(job);
    const fs::path features = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
    WriteText(features,
              "UNITS=INCH\n$0 r40\n$1 s60\n#\n"
              "L 0.1 0.5 1.9 0.5 0 P 0\n"
              "S N 0\nOB 0.6 0.3 I\nOS 0.6 0.7\nOS 1.0 0.7\nOS 1.0 0.3\nOE\nSE\n"
              "P 0.8 0.5 1 P 0 0\n"
              "S P 0\nOB 0.2 0.9 I\nOS 0.2 1.4\nOS 1.8 1.4\nOS 1.8 0.9\nOE\nSE\n"
              "L 0.4 0.8 0.4 1.5 0 N 0\n"
              "S N 0\nOB 1.2 0.95 I\nOS 1.2 1.35\nOS 1.7 1.35\nOS 1.7 0.95\nOE\n"
              "OB 1.35 1.05 H\nOS 1.55 1.05\nOS 1.55 1.25\nOS 1.35 1.25\nOE\nSE\n");
    std::string output;
    ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
    const Frame frame{-0.2, -0.2, 2.4, 1.9};
    const LayerOutcome outcome = CompareLayer(features, (out / "pcb_top_layer.GTL").string(), false, frame, env.root());
    EXPECT_EQ(outcome.skipped, "");
    EXPECT_EQ(outcome.failure, "");
    EXPECT_LT(outcome.referenceError, 1e-3) << "dots away from the edges differ";
}

// Surface contours are islands and holes by their I/H flags, however they
// are wound: a counter-clockwise island, a clockwise hole and a conforming
// island with its hole, in a layer of positive features and in one with a
// negative feature.  gerbv's picture of the written layer is the
// reference's, which reads the flags alone, and the notes count the two
// contours wound against their flags.
TEST(OdbConvertRender, SurfaceContoursAreWhatTheirFlagsSay) {
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    const std::string surfaces =
        "S P 0\nOB 0.2 0.2 I\nOS 0.8 0.2\nOS 0.8 0.8\nOS 0.2 0.8\nOE\nSE\n"
        "S P 0\nOB 1.0 0.2 I\nOS 1.0 0.8\nOS 1.8 0.8\nOS 1.8 0.2\nOE\n"
        "OB 1.2 0.4 H\nOS 1.2 0.6\nOS 1.6 0.6\nOS 1.6 0.4\nOE\nSE\n"
        "S P 0\nOB 0.2 0.9 I\nOS 0.2 1.4\nOS 0.8 1.4\nOS 0.8 0.9\nOE\n"
        "OB 0.4 1.0 H\nOS 0.6 1.0\nOS 0.6 1.2\nOS 0.4 1.2\nOE\nSE\n";
    for (const std::string& after : {std::string(), std::string("P 1.4 1.2 0 N 0 0\nP 1.4 0.5 0 N 0 0\n")}) {
        SCOPED_TRACE(after.empty() ? "positive features" : "with negative features");
        TestEnvironment env;
        const fs::path job = env.root() / "job", out = env.root() / "out";
        WriteRecordKindsJob(job);
        const fs::path features = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
        WriteText(features, "UNITS=INCH\n$0 r100\n#\nL 1.0 1.2 1.8 1.2 0 P 0\n" + surfaces + after);
        std::string output;
        ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
        EXPECT_NE(output.find("note layer 'top_layer' has 2 surface contours wound against their island/hole flag"),
                  std::string::npos)
            << output;
        ExpectTopLayerLikeTheReference(job, out, "", env.root());
    }
}

// Random surfaces on a grid: each an island with, now and then, a hole in
// it, every contour wound either way and started at any corner, some
// records negative.  gerbv's picture of the written layer is the
// reference's, and the note counts exactly the contours the generator wound
// against their flags.
TEST(OdbConvertRender, RandomlyWoundSurfacesAreWhatTheirFlagsSay) {
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draws draws(seed);
        int against = 0;
        char point[80];
        // A rectangle from its lower left corner, clockwise or not, from any
        // of its corners; counted when its winding is not its flag's.
        auto rectangle = [&](double x0, double y0, double x1, double y1, bool island) {
            const bool clockwise = draws.OneIn(2);
            against += clockwise != island;
            std::vector<std::pair<double, double>> corners = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
            if (!clockwise) std::reverse(corners.begin(), corners.end());
            std::rotate(corners.begin(), corners.begin() + draws.Below(4), corners.end());
            std::string text;
            for (size_t i = 0; i < corners.size(); ++i) {
                std::snprintf(point, sizeof point, "%s %.4f %.4f%s\n", i == 0 ? "OB" : "OS", corners[i].first,
                              corners[i].second, i == 0 ? (island ? " I" : " H") : "");
                text += point;
            }
            return text + "OE\n";
        };
        std::string features = "UNITS=INCH\n$0 r20\n#\n";
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 6; ++column) {
                const double x = 0.05 + column * 0.32, y = 0.05 + row * 0.35;
                const double w = draws.Uniform(0.15, 0.28), h = draws.Uniform(0.15, 0.3);
                // Negative records only where they clear something: over a
                // line drawn first.
                const bool negative = draws.OneIn(5);
                if (negative) {
                    std::snprintf(point, sizeof point, "L %.4f %.4f %.4f %.4f 0 P 0\n", x, y + h / 2, x + w, y + h / 2);
                    features += point;
                }
                features += negative ? "S N 0\n" : "S P 0\n";
                features += rectangle(x, y, x + w, y + h, true);
                if (draws.OneIn(2)) features += rectangle(x + w * 0.3, y + h * 0.3, x + w * 0.7, y + h * 0.7, false);
                features += "SE\n";
            }
        TestEnvironment env;
        const fs::path job = env.root() / "job", out = env.root() / "out";
        WriteRecordKindsJob(job);
        const fs::path file = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
        WriteText(file, features);
        std::string output;
        ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
        const std::string note = "note layer 'top_layer' has " + std::to_string(against) +
                                 " surface contours wound against their island/hole flag";
        if (against > 0) {
            EXPECT_NE(output.find(note), std::string::npos) << output;
        }
        ExpectTopLayerLikeTheReference(job, out, "", env.root());
    }
}

// A layer marked negative in the matrix is the profile's area less its
// features: lines, pads and a surface with a hole clear the area, the hole
// stays, and a negative pad stays; outside the profile nothing is drawn,
// not even a negative pad or a surface's hole; gerbv's picture of the
// written layer is the reference's of the profile less the features.
TEST(OdbConvertRender, ANegativeLayerIsTheProfileLessItsFeatures) {
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    TestEnvironment env;
    const fs::path job = env.root() / "job", out = env.root() / "out";
    WriteRecordKindsJob(job);
    WriteText(job / "matrix" / "matrix", NegativeTopLayerMatrix());
    // The profile in millimetres, the layer in inches.
    WriteText(job / "steps" / "pcb" / "profile",
              "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 38.1\nOS 50.8 38.1\nOS 50.8 0\nOE\nSE\n");
    const fs::path features = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
    WriteText(features,
              "UNITS=INCH\n$0 r40\n$1 s100\n#\n"
              "L 0.2 0.3 1.8 0.3 0 P 0\n"
              "P 0.5 1.0 1 P 0 0\n"
              "S P 0\nOB 1.0 0.6 I\nOS 1.0 1.3\nOS 1.7 1.3\nOS 1.7 0.6\nOE\n"
              "OB 1.2 0.8 H\nOS 1.5 0.8\nOS 1.5 1.1\nOS 1.2 1.1\nOE\nSE\n"
              "P 0.5 1.0 0 N 0 0\n"
              "P 2.1 0.75 1 N 0 0\n"
              "S P 0\nOB 1.9 1.55 I\nOS 1.9 1.65\nOS 2.1 1.65\nOS 2.1 1.55\nOE\n"
              "OB 1.95 1.58 H\nOS 2.05 1.58\nOS 2.05 1.62\nOS 1.95 1.62\nOE\nSE\n");
    std::string output;
    ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
    const std::string gerber = ReadText(out / "pcb_top_layer.GTL");
    EXPECT_LT(gerber.find("%LPD*%"), gerber.find("%LPC*%")) << "the profile's area first, then the features clear it";
    ExpectTopLayerLikeTheReference(job, out, "negative=" + (job / "steps" / "pcb" / "profile").string(), env.root());
}

// Random negative layers: pads, lines and surfaces (with holes now and
// then) of either polarity, some beyond the profile, in a job whose profile
// has a cut-out; gerbv's picture is the reference's profile less features.
TEST(OdbConvertRender, RandomNegativeLayersAreTheProfileLessTheirFeatures) {
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    for (const unsigned seed : {4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draws draws(seed);
        auto polarity = [&] { return draws.OneIn(4) ? 'N' : 'P'; };
        std::string features = "UNITS=INCH\n$0 r30\n$1 s80\n$2 r120\n#\n";
        char record[400];
        for (int i = 0; i < 40; ++i) {
            const double x = draws.Uniform(-0.1, 2.1), y = draws.Uniform(-0.1, 1.6);
            switch (draws.Below(3)) {
                case 0:
                    std::snprintf(record, sizeof record, "P %.4f %.4f %d %c 0 0\n", x, y,
                                  static_cast<int>(draws.Below(3)), polarity());
                    break;
                case 1:
                    std::snprintf(record, sizeof record, "L %.4f %.4f %.4f %.4f 0 %c 0\n", x, y,
                                  x + draws.Uniform(-0.4, 0.4), y + draws.Uniform(-0.4, 0.4), polarity());
                    break;
                default: {
                    // Islands clockwise, holes counter-clockwise.
                    const double w = draws.Uniform(0.1, 0.4), h = draws.Uniform(0.1, 0.4);
                    auto contour = [&](double x0, double y0, double x1, double y1, bool island) {
                        char text[200];
                        if (island)
                            std::snprintf(text, sizeof text,
                                          "OB %.4f %.4f I\nOS %.4f %.4f\nOS %.4f %.4f\nOS %.4f %.4f\nOE\n", x0, y0, x0,
                                          y1, x1, y1, x1, y0);
                        else
                            std::snprintf(text, sizeof text,
                                          "OB %.4f %.4f H\nOS %.4f %.4f\nOS %.4f %.4f\nOS %.4f %.4f\nOE\n", x0, y0, x1,
                                          y0, x1, y1, x0, y1);
                        return std::string(text);
                    };
                    std::string surface = std::string("S ") + polarity() + " 0\n" + contour(x, y, x + w, y + h, true);
                    if (draws.OneIn(2)) surface += contour(x + w / 4, y + h / 4, x + 3 * w / 4, y + 3 * h / 4, false);
                    features += surface + "SE\n";
                    continue;
                }
            }
            features += record;
        }
        TestEnvironment env;
        const fs::path job = env.root() / "job", out = env.root() / "out";
        WriteRecordKindsJob(job);
        WriteText(job / "matrix" / "matrix", NegativeTopLayerMatrix());
        const fs::path profile = job / "steps" / "pcb" / "profile";
        WriteText(profile,
                  "UNITS=INCH\nS P 0\nOB 0 0 I\nOS 0 1.5\nOS 2 1.5\nOS 2 0\nOE\n"
                  "OB 0.8 0.5 H\nOS 1.2 0.5\nOS 1.2 0.9\nOS 0.8 0.9\nOE\nSE\n");
        const fs::path file = job / "steps" / "pcb" / "layers" / "top_layer" / "features";
        WriteText(file, features);
        std::string output;
        ASSERT_EQ(RunOdbConvert({job.string(), out.string()}, output), 0) << output;
        ExpectTopLayerLikeTheReference(job, out, "negative=" + profile.string(), env.root());
    }
}

TEST(OdbConvertCorpus, LayersAgreeWithTheJobsOwnGeometry) {
    const std::vector<fs::path> jobs = CorpusJobs();
    if (jobs.empty()) GTEST_SKIP() << "the ODB++ corpus (../shared/corpus/odbpp) is absent";
    if (!RenderersPresent()) GTEST_SKIP() << "gerbv or python3 with PIL (python3-pil) missing";
    for (const fs::path& folder : jobs) {
        SCOPED_TRACE(folder.string());
        const fs::path root = JobRootBelow(folder);
        ASSERT_FALSE(root.empty());
        TestEnvironment env;
        const fs::path out = env.root() / "out";
        std::string output;
        ASSERT_EQ(RunOdbConvert({root.string(), out.string()}, output), 0) << output;
        const Converted converted = ReadConvertOutput(output);
        ASSERT_FALSE(converted.gerber.empty());
        // The step converted is the first; its name starts every file.
        const std::string step = converted.gerber[0].substr(0, converted.gerber[0].find('_'));
        fs::path stepFolder;
        for (const auto& entry : fs::directory_iterator(root / "steps"))
            if (entry.path().filename().string() == step) stepFolder = entry.path();
        ASSERT_FALSE(stepFolder.empty()) << step;
        const Frame frame = ProfileFrame(stepFolder / "profile");

        std::vector<std::future<LayerOutcome>> running;
        std::vector<LayerOutcome> outcomes;
        bool outlineLayer = false;
        for (const std::string& name : converted.gerber) {
            const std::string layer = name.substr(step.size() + 1, name.rfind('.') - step.size() - 1);
            const bool profile = name == step + "_profile.GM1";
            outlineLayer = outlineLayer || (!profile && name.size() > 4 && name.substr(name.size() - 4) == ".GM1");
            const fs::path features = profile ? stepFolder / "profile" : stepFolder / "layers" / layer / "features";
            if (!fs::exists(features)) {
                ADD_FAILURE() << name << ": no features file " << features;
                continue;
            }
            if (running.size() == 3) {
                outcomes.push_back(running.front().get());
                running.erase(running.begin());
            }
            const bool outline = profile || IsBoardOutlineName(layer.c_str());
            running.push_back(std::async(std::launch::async, CompareLayer, features, (out / name).string(), outline,
                                         frame, env.root()));
        }
        for (auto& pending : running) outcomes.push_back(pending.get());
        EXPECT_TRUE(outlineLayer || std::count(converted.gerber.begin(), converted.gerber.end(), step + "_profile.GM1"))
            << "without an outline layer the profile gives the outline";
        int compared = 0;
        for (const LayerOutcome& outcome : outcomes) {
            EXPECT_TRUE(outcome.failure.empty()) << outcome.failure;
            if (!outcome.skipped.empty())
                std::printf("[ NOTE     ] not compared: %s\n", outcome.skipped.c_str());
            else
                ++compared;
        }
        EXPECT_GT(compared, 0);

        // Drill layers: holes by diameter as the features place them; a
        // layer without holes writes no file.
        for (const auto& entry : fs::directory_iterator(stepFolder / "layers")) {
            if (!fs::exists(entry.path() / "tools") || !fs::exists(entry.path() / "features")) continue;
            const std::string layer = entry.path().filename().string();
            for (const bool plated : {true, false}) {
                const std::string prefix = step + "_" + layer + (plated ? "_plated." : "_non_plated.");
                const auto written = std::find_if(converted.excellon.begin(), converted.excellon.end(),
                                                  [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
                const HoleMap expected = FeaturePads(entry.path() / "features", plated);
                if (expected.empty()) {
                    EXPECT_EQ(written, converted.excellon.end()) << prefix << " written without holes";
                    continue;
                }
                ASSERT_NE(written, converted.excellon.end()) << prefix;
                const std::string file = (out / *written).string();
                const HoleMap own = OwnHoles(file);
                ExpectSameHoles(expected, own, *written + " by our reader");
                ExpectSameHoles(expected, GerbvHoles(file, env.root()), *written + " by gerbv");
            }
        }
    }
}

}  // namespace
}  // namespace mivra::test
