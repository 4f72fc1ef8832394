// The design snapshot and the clearance taken from it: counts, refusals,
// the clearance table of the rules, the size and depth limits, and xmllint
// as the independent judge of which documents are well-formed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/LiveSnapshot.h"
#include "exporters/diptrace/SpaceScan.h"
#include "tests/diptraceexport/DipTraceTestTools.h"

namespace diptrace_test {
namespace snapshot_test {

// The parts of a snapshot that the rules read; every field can be changed.
struct Rules {
    // Goes into the Units attribute of Source and decides how the clearance numbers are converted:
    // 8 gives 0.2032 mm as mil and 8 mm as mm.
    std::string units = "mm";
    // All ten clearances are present and equal, because a missing one makes the reader leave out
    // the space altogether.
    std::string details = R"(TraceToTrace="0.2" TraceToVia="0.2" TraceToPad="0.2" TraceToSmd="0.2" ViaToVia="0.2" )"
                          R"(ViaToPad="0.2" ViaToSmd="0.2" PadToPad="0.2" PadToSmd="0.2" SmdToSmd="0.2")";
    // With the two overrides switched off here and in classToClass, the general DRC row alone
    // decides the clearance. Enabling either one makes the reader give no space.
    std::string netClasses = R"(<NetClasses><NetClass PerformDRC="N"/></NetClasses>)";
    std::string classToClass = R"(<ClassToClass Enabled="N"/>)";
    std::string drcAttributes = R"(CheckClearance="Y" AllLayers="Y")";
    std::string rows = "";  // replaces the one row when set
};

// Joins the fields into one small PCB document with one component and two copper layers. The
// defaults give a document whose clearance is accepted as 0.2 mm, so a test changes just the field
// it is about. The text is inserted without escaping, so a field has to be valid XML where it
// lands.
std::string Snapshot(const Rules& rules) {
    // When rows is set, details is not used at all: the rows have to bring their own
    // ClearanceDetails.
    std::string row = rules.rows.empty()
                          ? R"(<LayClearance Lay="0"><ClearanceDetails )" + rules.details + "/></LayClearance>"
                          : rules.rows;
    return R"(<?xml version="1.0"?><Source Type="DipTrace-PCB" Units=")" + rules.units +
           R"("><Board><Components><Component Type="Std"/></Components><CopperLayers><Lay/><Lay/></CopperLayers>)" +
           rules.netClasses + rules.classToClass + "<DRC " + rules.drcAttributes + "><LayClearances>" + row +
           "</LayClearances></DRC></Board></Source>";
}

class SnapshotTest : public ::testing::Test {
protected:
    // Goes through a real file, since the reader takes a path. Each call overwrites the same
    // snapshot.xml, so a test can read many documents one after the other.
    diptrace_bridge::SnapshotSummary Read(const std::string& text) {
        const fs::path file = environment_.root() / "snapshot.xml";
        WriteText(file, text);
        return diptrace_bridge::ReadLiveSnapshot(file.string());
    }
    // Turns the outcome into one string to compare: the message of the BridgeError, or "accepted"
    // when nothing was thrown. An exception of another type is not caught and fails the test.
    std::string Refusal(const std::string& text) {
        try {
            Read(text);
        } catch (const diptrace_bridge::BridgeError& error) {
            return error.what();
        }
        return "accepted";
    }
    std::string SharedLog() { return ReadText(fs::path(diptrace_bridge::BridgeDataFolder()) / "Logs" / "bridge.log"); }
    mivra::test::TestEnvironment environment_;
};

TEST_F(SnapshotTest, FixtureCountsAndClearanceInMil) {
    auto summary =
        diptrace_bridge::ReadLiveSnapshot((fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml").string());
    EXPECT_EQ(summary.Components, 3);
    EXPECT_EQ(summary.CopperLayers, 2);
    // The smallest clearance in the fixture is 8 mil, and 8 x 0.0254 mm = 0.2032 mm. The log lines
    // checked below name the attribute it came from and keep the raw number and unit.
    EXPECT_EQ(summary.Space, "0.2032mm");
    const std::string log = SharedLog();
    EXPECT_NE(log.find("SNAPSHOT copper=2 components=3 free_pads=2 mounting_holes=1 vias=3"), std::string::npos);
    EXPECT_NE(log.find("SPACE native=0.2032mm source=/Source/Board/DRC/LayClearances/LayClearance[@Lay='0']/"
                       "ClearanceDetails/@TraceToPad raw=8 units=mil policy=min-general-conductor-clearance"),
              std::string::npos);
}

TEST_F(SnapshotTest, ClearanceTable) {
    struct Case {
        const char* name;
        Rules rules;
        const char* space;
        // A piece of the log line expected for the case. An empty space alone would not tell which
        // rule left it out, so the logged reason is compared too.
        const char* logged;
    };
    // Starts from the accepted defaults and applies one change, so a different result can only
    // come from what the lambda sets.
    auto with = [](auto change) {
        Rules rules;
        change(rules);
        return rules;
    };
    const std::string tenAttributes[] = {"TraceToTrace", "TraceToVia", "TraceToPad", "TraceToSmd", "ViaToVia",
                                         "ViaToPad",     "ViaToSmd",   "PadToPad",   "PadToSmd",   "SmdToSmd"};
    auto allEqual = [&](const std::string& value) {
        std::string details;
        for (const auto& name : tenAttributes) details += name + "=\"" + value + "\" ";
        return details;
    };
    // Gives ViaToVia, the entry at index 4, a value of its own and the other nine the common one.
    // Being neither first nor last, it shows that the whole set is looked at.
    auto oneDifferent = [&](const std::string& value, const std::string& other) {
        std::string details;
        for (size_t i = 0; i < 10; ++i) details += tenAttributes[i] + "=\"" + (i == 4 ? other : value) + "\" ";
        return details;
    };
    // With ten equal values the log names TraceToTrace, the first of them. Both ends of the range
    // are accepted, 0.000001 and 1000, while 1000.5 is a valid number that falls outside. The
    // exponent row shows that the log keeps the spelling 2e-1 while the result is written as
    // 0.2mm.
    const Case cases[] = {
        {"mm-equal", Rules{}, "0.2mm", "@TraceToTrace raw=0.2 units=mm"},
        {"mil-8", with([&](Rules& r) {
             r.units = "mil";
             // Nine values of 10 mil and one of 8: the smallest wins, and 8 x 0.0254 gives 0.2032
             // mm.
             r.details = oneDifferent("10", "8");
         }),
         "0.2032mm", "@ViaToVia raw=8 units=mil"},
        {"inch", with([&](Rules& r) {
             r.units = "inch";
             // 0.01 inch x 25.4 = 0.254 mm.
             r.details = allEqual("0.01");
         }),
         "0.254mm", "units=inch"},
        {"upper-bound", with([&](Rules& r) { r.details = allEqual("1000"); }), "1000mm", "SPACE native=1000mm"},
        {"lower-bound", with([&](Rules& r) { r.details = allEqual("0.000001"); }), "0.000001mm",
         "SPACE native=0.000001mm"},
        {"exponent", with([&](Rules& r) { r.details = allEqual("2e-1"); }), "0.2mm", "raw=2e-1"},
        {"above-range", with([&](Rules& r) { r.details = allEqual("1000.5"); }), "",
         "SPACE omitted: unknown units or SPACE outside supported 0.000001..1000 mm range"},
        {"units-case", with([&](Rules& r) { r.units = "MM"; }), "",
         "SPACE omitted: unknown units or SPACE outside supported 0.000001..1000 mm range"},
        {"units-empty", with([&](Rules& r) { r.units = ""; }), "",
         "SPACE omitted: unknown units or SPACE outside supported 0.000001..1000 mm range"},
        {"comma", with([&](Rules& r) { r.details = allEqual("0,2"); }), "",
         "SPACE omitted: missing, zero or invalid general copper clearance"},
        {"leading-blank", with([&](Rules& r) { r.details = allEqual(" 0.2"); }), "",
         "SPACE omitted: missing, zero or invalid general copper clearance"},
        {"zero", with([&](Rules& r) { r.details = oneDifferent("0.2", "0"); }), "",
         "SPACE omitted: missing, zero or invalid general copper clearance"},
        {"missing-attribute", with([&](Rules& r) { r.details = R"(TraceToTrace="0.2")"; }), "",
         "SPACE omitted: missing, zero or invalid general copper clearance"},
        {"two-rows", with([&](Rules& r) {
             // Both rows say the same, yet the space is left out: a second row is ambiguous
             // whatever its values are.
             r.rows = R"(<LayClearance Lay="0"><ClearanceDetails )" + allEqual("0.2") +
                      R"(/></LayClearance><LayClearance Lay="0"><ClearanceDetails )" + allEqual("0.2") +
                      "/></LayClearance>";
         }),
         "", "SPACE omitted: missing or ambiguous general DRC structure"},
        {"no-class-to-class", with([&](Rules& r) { r.classToClass = ""; }), "",
         "SPACE omitted: missing or ambiguous general DRC structure"},
        {"net-class-first", with([&](Rules& r) {
             // Two reasons to refuse at once, an enabled net class and unreadable numbers. The net
             // class is expected in the log, which fixes the order: overrides are checked before
             // the clearances are parsed.
             r.netClasses = R"(<NetClasses><NetClass PerformDRC="Y"/></NetClasses>)";
             r.details = allEqual("bad");
         }),
         "", "SPACE omitted: enabled or unknown net-class clearance override"},
        {"class-to-class", with([&](Rules& r) { r.classToClass = R"(<ClassToClass Enabled="Y"/>)"; }), "",
         "SPACE omitted: enabled or unknown class-to-class clearance override"},
        {"check-off", with([&](Rules& r) { r.drcAttributes = R"(CheckClearance="N" AllLayers="Y")"; }), "",
         "SPACE omitted: general clearance check disabled or unknown"},
        {"per-layer", with([&](Rules& r) { r.drcAttributes = R"(CheckClearance="Y" AllLayers="N")"; }), "",
         "SPACE omitted: per-layer or unknown DRC scope is not supported yet"},
        {"row-layer", with([&](Rules& r) {
             // The numbers are valid, but AllLayers="Y" goes with a row for Lay 0, so a row for
             // Lay 1 is refused.
             r.rows = R"(<LayClearance Lay="1"><ClearanceDetails )" + allEqual("0.2") + "/></LayClearance>";
         }),
         "", "SPACE omitted: unexpected all-layer DRC row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged by an earlier case could satisfy the search below; several
        // cases expect the same text.
        fs::remove(fs::path(diptrace_bridge::BridgeDataFolder()) / "Logs" / "bridge.log");
        EXPECT_EQ(Read(Snapshot(c.rules)).Space, c.space);
        EXPECT_NE(SharedLog().find(c.logged), std::string::npos) << SharedLog();
    }
}

TEST_F(SnapshotTest, CountsOnlyAtTheirPlace) {
    // Five components stand in Board/Components; Via, Pad and MtHole are not counted as
    // components, which leaves two. The Component elements beside that list and inside Other do
    // not count, nor do the Lay beside CopperLayers and the one under Board2, so four layers
    // remain. There is no DRC part, hence the empty space.
    const std::string text =
        R"(<Source Type="DipTrace-PCB"><Board><Components>)"
        R"(<Component Type="Via"/><Component Type="via"/><Component/><Component Type="Pad"/><Component Type="MtHole"/>)"
        R"(</Components><Component/><Other><Component/></Other><CopperLayers><Lay/><Lay/><Lay/><Lay/></CopperLayers>)"
        R"(<Lay/></Board><Board2><CopperLayers><Lay/></CopperLayers></Board2></Source>)";
    auto summary = Read(text);
    EXPECT_EQ(summary.Components, 2);  // "via" in another case and one without Type
    EXPECT_EQ(summary.CopperLayers, 4);
    EXPECT_EQ(summary.Space, "");
}

TEST_F(SnapshotTest, RefusalsAgreeWithXmllint) {
    // The refusals are checked with or without xmllint; just the comparison of verdicts depends on
    // it.
    const bool haveXmllint = !ShellOutput("command -v xmllint").empty();
    // Source, Board and 70 nested elements make 72 levels. The document is well-formed, so its
    // refusal comes from the depth limit of the reader and not from a syntax error.
    std::string deep = R"(<Source Type="DipTrace-PCB"><Board><CopperLayers><Lay/></CopperLayers>)";
    for (int i = 0; i < 70; ++i) deep += "<d>";
    for (int i = 0; i < 70; ++i) deep += "</d>";
    deep += "</Board></Source>";
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;
        // The verdict expected from xmllint, which is separate from the refusal: a document with a
        // DOCTYPE or of another type is well-formed XML and is refused all the same.
        bool wellFormed;
    };
    const Case cases[] = {
        {"other-type", R"(<Source Type="DipTrace-SCH"><Board><CopperLayers><Lay/></CopperLayers></Board></Source>)",
         "Plugin snapshot is not a DipTrace PCB.", true},
        {"type-case", R"(<Source Type="diptrace-pcb"><Board><CopperLayers><Lay/></CopperLayers></Board></Source>)",
         "Plugin snapshot is not a DipTrace PCB.", true},
        {"other-root", R"(<Design Type="DipTrace-PCB"/>)", "Plugin snapshot is not a DipTrace PCB.", true},
        {"no-copper", R"(<Source Type="DipTrace-PCB"><Board><Components><Component/></Components></Board></Source>)",
         "Invalid or incomplete live plugin snapshot.", true},
        {"truncated",
         R"(<Source Type="DipTrace-PCB"><Board><Components><Component/></Components><CopperLayers><Lay/></CopperLayers>)",
         "Invalid or incomplete live plugin snapshot.", false},
        {"doctype",
         R"(<!DOCTYPE Source [<!ENTITY e "x">]><Source Type="DipTrace-PCB"><Board><CopperLayers><Lay/></CopperLayers></Board></Source>)",
         "Invalid or incomplete live plugin snapshot.", true},
        {"too-deep", deep, "XML nesting too deep.", true},
        {"not-xml", "just text", "Invalid or incomplete live plugin snapshot.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.text), c.refusal);
        if (!haveXmllint) continue;
        const fs::path file = environment_.root() / "snapshot.xml";
        WriteText(file, c.text);
        // The shell turns the exit status into a word, and echo adds the line end that the
        // comparison below includes. The quotes keep a path with blanks in one piece.
        const std::string verdict =
            ShellOutput("xmllint --stream --noout '" + file.string() + "' >/dev/null 2>&1 && echo ok || echo bad");
        EXPECT_EQ(verdict, c.wellFormed ? "ok\n" : "bad\n");
    }
    // Placed after the loop, so the refusals above have already been compared when the test
    // reports itself as skipped.
    if (!haveXmllint) GTEST_SKIP() << "xmllint is not installed; the well-formedness verdicts were not compared";
}

TEST_F(SnapshotTest, SizeLimitIsExact) {
    const fs::path file = environment_.root() / "sparse.xml";
    {
        // Setting the length with ftruncate writes no data: the file has its full size and reads
        // as zero bytes, without 128 MiB being written first.
        int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(diptrace_bridge::kMaxSnapshotBytes)), 0);
        close(fd);
    }
    // Exactly 128 MiB passes the size check and is then read (and refused as
    // no document); one byte more is refused before reading.
    auto message = [&]() -> std::string {
        try {
            diptrace_bridge::ReadLiveSnapshot(file.string());
        } catch (const diptrace_bridge::BridgeError& error) {
            return error.what();
        }
        return "accepted";
    };
    // The two different messages tell which check refused the file: this one comes from parsing
    // the zeros, the next one from the size.
    EXPECT_EQ(message(), "Invalid or incomplete live plugin snapshot.");
    fs::resize_file(file, diptrace_bridge::kMaxSnapshotBytes + 1);
    EXPECT_EQ(message(), "Live XML snapshot exceeds 128 MiB.");
}

TEST(ClearanceNumberTest, Table) {
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // The invalid rows include forms that strtod would take in whole or in part, such as "0x10",
    // "inf", " 0.2" and "2e". "1e999" is too large for a double, and zero is refused because a
    // clearance must be positive.
    const Case cases[] = {{"0.2", true, 0.2}, {"+0.2", true, 0.2}, {"2e-1", true, 0.2}, {".5", true, 0.5},
                          {"8", true, 8},     {"0", false, 0},     {"-1", false, 0},    {"0,2", false, 0},
                          {" 0.2", false, 0}, {"", false, 0},      {"1e999", false, 0}, {"2e", false, 0},
                          {"0x10", false, 0}, {"inf", false, 0},   {"1.0.0", false, 0}};
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(diptrace_bridge::ParseClearanceNumber(c.text, value), c.valid) << c.text;
        // After a refusal the content of value is left open, so it is compared for the valid rows
        // only.
        if (c.valid) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    double unused = 0;
    // 65 ones are about 1.1e64, which a double can hold, so this refusal has another ground than
    // the overflow of "1e999" above.
    EXPECT_FALSE(diptrace_bridge::ParseClearanceNumber(std::string(65, '1'), unused));
}

}  // namespace snapshot_test
}  // namespace diptrace_test
