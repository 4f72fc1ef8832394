/*
 * Checks the text that opens and closes a G-code program: the program header, the tool headers for
 * cutting and rub-out, and the footer. A test sets up writer state, job tools or template files,
 * calls a writer, and compares the bytes that Written() hands back. Written() returns what was
 * written since its last call, so consecutive calls in one test see separate pieces. Line numbers
 * and last positions live in shared writer state, which is why loops over cases call
 * ResetWriterGlobals() to start again at N1. Longer outputs are compared with golden files after
 * Timeless() has masked the clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/PathParts.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/writers/GcodeLine.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolChange.h"
#include "app/writers/ToolNames.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/WriterFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

// WriteGCodeHeader puts this line first, ahead of any template text and without an N number. The
// text is spelled out in full, so a change of version or release text must be made here too.
const char* const kVersionLine = "( Mivra VRKE Pro v4.2.1.0.VRKE  Last Release: Nov 28 2026 Linux)\r\n";

// The times and dates of creation comments, made comparable.
std::string Timeless(const std::string& text) {
    // Matches two-digit fields only, so a stamp in any other layout stays unmasked and makes the
    // comparison fail.
    static const std::regex stamp("Created [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2} ");
    return std::regex_replace(text, stamp, "Created hh:mm:ss dd-mm-yy ");
}

// Writers with a private data folder (the program's own folder) for the
// templates.
class ProgramFrameTest : public mivra::test::WriterTest {
protected:
    ProgramFrameTest() : folder(env.root() / "program") {
        fs::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        ResetDataFoldersForTesting();
        // The name has a percent sign and two dots on purpose. It must come out as "50%
        // board.top": the percent is plain text, not a format, and just the last extension is
        // dropped.
        layer.SourceFileName = "/boards/50% board.top.gbr";
    }
    // These settings outlive the fixture object, so they are put back for whichever test runs next
    // in the process.
    ~ProgramFrameTest() override {
        ResetDataFoldersForTesting();
        SetProgramFolderForTesting("");
        SetHighestUsableRuboutTool(-1);
    }

    void Template(const char* name, const std::string& bytes) { WriteFileBytes(folder / name, bytes); }
    // Call it once per test: copy_file throws when the target already exists.
    void ShippedTemplates() {
        for (const char* name : {kHeaderTemplateName, kFooterTemplateName})
            fs::copy_file(mivra::test::TestDataPath(std::string("../../data/") + name), folder / name);
    }

    // Must stay declared before folder, because members are initialised in declaration order and
    // folder is built from env.root().
    mivra::test::TestEnvironment env;
    fs::path folder;
};

TEST_F(ProgramFrameTest, HeaderWithoutTemplate) {
    WriteGCodeHeader();
    EXPECT_EQ(Written(), std::string(kVersionLine) + "N1 G90\r\nN2 G20\r\n( **BEGIN** )\r\n");
    format.IncludeN = false;
    output.MetricOutput = 1;
    WriteGCodeHeader();
    EXPECT_EQ(Written(), std::string(kVersionLine) + "G90\r\nG21\r\n( **BEGIN** )\r\n");
}

// Every field starts with a stale value that the header must forget. LineNumber ends at 2, not 42,
// because counting restarts and G90 and G20 take N1 and N2.
TEST_F(ProgramFrameTest, HeaderResetsTheWriterState) {
    state.LineNumber = 40;
    state.LastX = state.LastZ = state.LastPeck = 1;
    state.LastMotion = state.LastTool = 1;
    state.LastSpindleSpeed = 5;
    WriteGCodeHeader();
    EXPECT_EQ(state.LineNumber, 2);
    EXPECT_EQ(state.LastX, UnknownCoordinate);
    EXPECT_EQ(state.LastZ, UnknownCoordinate);
    EXPECT_EQ(state.LastPeck, UnknownCoordinate);
    EXPECT_EQ(state.LastMotion, -1);
    EXPECT_EQ(state.LastTool, -1);
    EXPECT_EQ(state.LastSpindleSpeed, -1.0);
}

TEST_F(ProgramFrameTest, TemplateLinesAreDataCutAndTrimmed) {
    std::string longLine(300, 'L');
    // The s suffix keeps the zero byte and what follows it; a plain literal would end at "last"
    // and the "end" line would never reach the file. Expected results: %s and %n pass through
    // untouched, trailing blanks go, blank lines vanish, 300 characters are cut to 253, a lone
    // carriage return ends a line, a zero byte ends the text of its line, and the unterminated
    // last line still gets its line ending.
    Template("header.gc", "%\r\n( 100% %s %n )   \r\n\r\n   \n" + longLine + "\rG17\r\nlast\0hidden\r\nend"s);
    WriteGCodeHeader();
    EXPECT_EQ(Written(), std::string(kVersionLine) + "%\r\n( 100% %s %n )\r\n" + std::string(253, 'L') +
                             "\r\nG17\r\nlast\r\nend\r\nN1 G90\r\nN2 G20\r\n( **BEGIN** )\r\n");
}

TEST_F(ProgramFrameTest, FooterRetractsOnlyFromBelowTheRapidHeight) {
    struct Case {
        double lastZ;
        std::string footer;
        std::string expected;
    };
    // A retract is written from -0.004 and from an unknown height, but not from 0.15 or 0.2. A
    // template holding nothing but blanks counts as no template, so the default M09, M05, M02
    // ending appears; a template with content replaces all three.
    const Case cases[] = {
        {0.15, "", "( **END** )\r\nN1 M09\r\nN2 M05\r\nN3 M02\r\n"},
        {-0.004, "", "N1 G00 Z0.15000 \r\n( **END** )\r\nN2 M09\r\nN3 M05\r\nN4 M02\r\n"},
        {UnknownCoordinate, " \r\n\r\n  \r\n", "N1 G00 Z0.15000 \r\n( **END** )\r\nN2 M09\r\nN3 M05\r\nN4 M02\r\n"},
        {0.2, "M30 \r\n", "( **END** )\r\nN1 M30\r\n"},
    };
    for (const Case& c : cases) {
        ResetWriterGlobals();
        // Keeps the cases independent of their order, as a footer left by an earlier one would
        // replace the default ending.
        fs::remove(folder / kFooterTemplateName);
        if (!c.footer.empty()) Template(kFooterTemplateName, c.footer);
        state.LastZ = c.lastZ;
        WriteGCodeFooter();
        EXPECT_EQ(Written(), c.expected) << c.lastZ;
        // The footer leaves LastZ alone even when it has just written a retract to 0.15.
        EXPECT_EQ(state.LastZ, c.lastZ);
    }
}

// The source's base name stands inside a comment: what would end the
// comment or its line is made harmless, in the insulation, cut and rub-out
// headers alike; the rest of the name stays as it is.
TEST_F(ProgramFrameTest, CreationCommentsKeepASourceNameInsideTheComment) {
    // Parentheses become braces and control characters become one space each. In the third name
    // the newline would otherwise put "G0 Z-5" on a line of its own, where a controller would run
    // it as a move.
    const struct {
        const char* path;
        const char* shown;
    } names[] = {
        {"/boards/F_Cu Mill 0.0100 (Top) Pos.GBR", "F_Cu Mill 0.0100 {Top} Pos"},
        {"/boards/a)b(c.gbr", "a}b{c"},
        {"/boards/x\nG0 Z-5.gbr", "x G0 Z-5"},
        {"/boards/tab\there\r.gbr", "tab here "},
        {"/boards/50% board.top.gbr", "50% board.top"},
    };
    Tarray list(kRuboutToolEntrySize, 1, 10);
    std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
    list.Put(entry.data(), 0);
    // The stores hold the address, not a copy, so list has to stay alive for all the header calls
    // below.
    GetToolStores().ruboutTools = &list;
    for (const auto& n : names) {
        SCOPED_TRACE(n.shown);
        layer.SourceFileName = n.path;
        for (int kind = 0; kind < 3; ++kind) {
            Written();
            if (kind == 0) layer.WriteToolHeader(0, 0);
            if (kind == 1) layer.WriteToolHeader(0, 9);
            if (kind == 2) layer.WriteRuboutHeader(true, 0);
            const std::string text = Timeless(Written());
            const std::string from = kind == 2 ? "from Gerber:'" : "from :'";
            // If no line ending is found, npos + 2 wraps round to 1, and the one-character result
            // fails the comparison.
            EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
                      "( Created hh:mm:ss dd-mm-yy " + from + n.shown + "' )\r\n")
                << kind;
            // One comment a line: each "(" closed before the line ends.
            size_t start = 0;
            // Lines that do not begin with "(" are passed over, so a comment trailing an M06
            // command is not examined here.
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
                const std::string line = text.substr(start, end - start);
                if (line.empty() || line[0] != '(') continue;
                EXPECT_EQ(std::count(line.begin(), line.end(), '('), 1) << line;
                EXPECT_EQ(line.find(')'), line.size() - 1) << line;
            }
        }
    }
}

TEST_F(ProgramFrameTest, ToolHeaderChangesToolsOnlyWhenNeeded) {
    std::strcpy(GetToolStores().job.slots.tool[1].Comment, "Engraver (fine)");
    // The machine number differs from the slot index so that "Tool 1: T4" shows which is which.
    GetToolStores().job.slots.tool[1].ToolID = 4;
    GetToolStores().job.slots.tool[1].speed = 30000;
    WriterGlobals.PassDepthNote = " {pass 1}";
    state.LastTool = 1;
    layer.WriteToolHeader(1, 1);
    const std::string comments =
        "( Created hh:mm:ss dd-mm-yy from :'50% board.top' )\r\n"
        "( Tool 1: T4 0.0070\"/0.178mm Insulate V45 Engraver {fine} {pass 1} )\r\n";
    EXPECT_EQ(Timeless(Written()), comments);
    // The comment is made safe in the program only: the operator's tool keeps its name.
    EXPECT_STREQ(GetToolStores().job.slots.tool[1].Comment, "Engraver (fine)");
    EXPECT_EQ(state.LastMotion, -1);
    // With a first argument of 1 and LastTool already 1, only the comments appeared. With 0 the
    // full change is written although LastTool is still 1: retract, spindle stop, tool change,
    // speed, then spindle start.
    layer.WriteToolHeader(0, 1);
    EXPECT_EQ(Timeless(Written()),
              comments +
                  "N1 G0 Z0.15000 \r\nN2 M05\r\n"
                  "N3 T4 M06 ( Tool 1: T4 0.0070\"/0.178mm Insulate V45 Engraver {fine} {pass 1} )\r\n"
                  "N4 S30000\r\nN5 M03\r\n");
    EXPECT_EQ(state.LastTool, 1);
}

TEST_F(ProgramFrameTest, ToolCommentsBySelector) {
    JobToolSettings& job = GetToolStores().job;
    job.tools.cutTool.Type = kToolTypeRouter;
    job.tools.cutTool.Diameter = 0.125;
    job.tools.singleTool.Type = kToolTypeEndMill;
    // Layer widths are in thousandths of an inch while tool diameters are in inches: 39.4 gives
    // 0.0394" and 1.001mm, 0.125 gives 0.1250" and 3.175mm. Selector 9 therefore shows the layer's
    // width and selector 10 the job tool's diameter.
    layer.CutToolWidth = 39.4;
    layer.PathToolWidth = 8;
    struct Case {
        int stencilSide, selector;
        const char* comment;
    };
    // A tool without a machine number is called T1 (T0 is "no tool" to a
    // controller); the cut tool is the same tool in both of its programs.
    const Case cases[] = {
        {0, 9, "( Tool 0: T1 0.0394\"/1.001mm Cut Router bit  )"},
        {0, 10, "( Tool 1: T1 0.1250\"/3.175mm Cut Router bit  )"},
        {1, 3, "( Tool 0: T1 0.0080\"/0.203mm Top Stencil Stub End Mill  )"},
        {2, 0, "( Tool 0: T1 0.0080\"/0.203mm Bottom Stencil Stub End Mill  )"},
        {1, 10, "( Tool 1: T1 0.1250\"/3.175mm Cut Router bit  )"},
        {0, 8, ""},
    };
    for (const Case& c : cases) {
        WriterGlobals.StencilSide = c.stencilSide;
        layer.WriteToolHeader(0, c.selector);
        std::string text = Written();
        // Skips the creation comment, so that the second line is compared. Where the selector has
        // no tool comment, that line is already the retract move.
        size_t first = text.find("\r\n") + 2;
        std::string comment = text.substr(first, text.find("\r\n", first) - first);
        if (*c.comment) {
            EXPECT_EQ(comment, c.comment);
            EXPECT_NE(text.find(std::string(" M06 ") + c.comment + "\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(comment, "N1 G0 Z0.15000 ");  // no comment: a change to tool 0, no description
            EXPECT_NE(text.find("T0 M06 \r\n"), std::string::npos) << text;
        }
        // Restarts the numbering, which the last case needs to find N1.
        ResetWriterGlobals();
    }
}

TEST_F(ProgramFrameTest, RuboutHeaderReadsTheToolList) {
    Tarray list(kRuboutToolEntrySize, 1, 10);
    ToolRecord tool{};
    tool.Diameter = 0.03125;
    tool.ToolID = 7;
    tool.speed = 20000;
    std::strcpy(tool.Comment, "Mill (1/32)");
    std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
    // A list entry is a block of raw bytes with the tool record at a fixed offset, so the record
    // is copied into place rather than assigned.
    std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
    list.Put(entry.data(), 0);
    GetToolStores().ruboutTools = &list;
    // Any value other than 0 would do: it shows which calls touch the field. An index past the end
    // and a comments-only call leave it at 2, while a full tool change sets it to 0.
    WriterGlobals.Profile.CurrentOperation = 2;

    layer.WriteRuboutHeader(false, 1);  // past the end: nothing at all
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(WriterGlobals.Profile.CurrentOperation, 2);

    // Rub-out comments give inches to three decimals: 0.03125 prints as 0.031" and 0.794mm.
    const std::string comments =
        "( Created hh:mm:ss dd-mm-yy from Gerber:'50% board.top' )\r\n"
        "( Tool 0: T7 0.031\"/0.794mm rubout Mill {1/32} )\r\n";
    layer.WriteRuboutHeader(true, 0);
    EXPECT_EQ(Timeless(Written()), comments);
    EXPECT_EQ(WriterGlobals.Profile.CurrentOperation, 2);

    SetHighestUsableRuboutTool(0);
    layer.WriteRuboutHeader(false, 0);
    EXPECT_EQ(Timeless(Written()), comments +
                                       "N1 G0 Z0.15000 \r\nN2 M05\r\n"
                                       "N3 T7 M06 ( Tool 0: T7 0.031\"/0.794mm rubout Mill {1/32} )\r\n"
                                       "N4 S20000\r\nN5 M03\r\n");
    EXPECT_EQ(WriterGlobals.Profile.CurrentOperation, 0);
    // The rub-out list index, 0 here, is not left behind in LastTool as if it were a job slot.
    EXPECT_EQ(state.LastTool, -1);
}

// Reviewed golden files: the tool-change example block, and whole program
// frames with the shipped templates.  MIVRA_WRITE_GOLDEN=1 rewrites them.
void CompareGolden(const std::string& text, const std::string& name) {
    fs::path golden = mivra::test::TestDataPath("writers/" + name);
    // Only the presence of the variable counts, so even a value of 0 rewrites the file. The
    // comparison then reads back what was just written and passes, so a rewritten file has to be
    // checked by eye.
    if (std::getenv("MIVRA_WRITE_GOLDEN")) WriteFileBytes(golden, text);
    EXPECT_EQ(text, ReadFileBytes(golden)) << name;
}

TEST_F(ProgramFrameTest, GoldenToolChangeExample) {
    WriterGlobals.Profile.RapidHeight[0] = 0.1;
    // LineNumber holds the last number used, so the example starts at N20.
    state.LineNumber = 19;
    std::string scratch;
    AppendLineNumber(scratch);
    char description[] = "Drill 0.8";
    WriteToolChange(scratch, 2, 12000, description);
    CompareGolden(Written(), "tool_change_example.GNC");
}

// Header, tool header of slot 0, moves and footer, with the shipped templates.
std::string WriteFrame(CNCVector& layer, int metric) {
    ResetWriterGlobals();
    // Set after the reset, which would otherwise be free to overwrite the chosen unit.
    WriterGlobals.Output.MetricOutput = metric;
    WriteGCodeHeader();
    layer.WriteToolHeader(0, 0);
    auto dx = mivra::test::WriterTest::Dx;
    auto dy = mivra::test::WriterTest::Dy;
    layer.WriteRapidMove(dx(1), dy(0.5), GetRapidHeight(-1));
    layer.WriteFeedMove(dx(1), dy(0.5), -0.004, 15);
    layer.WriteFeedMove(dx(1.5), dy(0.5), -0.004, 15);
    // Lifts the tool before the footer, which would write a retract of its own if it started from
    // -0.004.
    layer.WriteRapidMove(dx(1.5), dy(0.5), GetRapidHeight(-1));
    WriteGCodeFooter();
    return Timeless(mivra::test::WriterTest::Written());
}

TEST_F(ProgramFrameTest, GoldenProgramFrames) {
    ShippedTemplates();
    CompareGolden(WriteFrame(layer, 0), "frame_inch.GNC");
    CompareGolden(WriteFrame(layer, 1), "frame_mm.GNC");
}

TEST_F(ProgramFrameTest, CommaLocaleWritesTheSameBytes) {
    ShippedTemplates();
    // Both references are made before the locale changes, so they carry decimal points.
    std::string inch = WriteFrame(layer, 0), mm = WriteFrame(layer, 1);
    // Copied into a string because later setlocale calls may overwrite the buffer behind the
    // returned pointer.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    char decimal[8];
    std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
    EXPECT_STREQ(decimal, "1,5");  // the locale is in force
    EXPECT_EQ(WriteFrame(layer, 0), inch);
    EXPECT_EQ(WriteFrame(layer, 1), mm);
    // The locale belongs to the whole process. The checks above are EXPECT, not ASSERT, so a
    // failure still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
