// The output job's layer selection: a table of used-layer manifests against
// the configuration written, byte for byte, and the records reported.

#include <gtest/gtest.h>

#include <filesystem>

#include "exporters/altium/AltiumExport.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace altium_layer_selection_test {

namespace fs = std::filesystem;
using altium_test_files::Read;
using altium_test_files::Write;

// Each test writes an output job and a used-layer manifest below the environment's root, calls
// SelectOutJobLayers, and compares the job file with text built here. kValue is both the text
// searched for in the fixture and the base of ValueWith, so the two must agree in everything but
// the seven True or False words. The job file is the state under test: a success rewrites it in
// place, and a refusal must leave its bytes alone.
const std::string kValue =
    "OutputFilePath=|PlotTopLayerPlot=False|Plot_V7_TopLayer_name=Top Layer|Plot_V7_TopLayer=False|"
    "AddToAllPlots_Top=True|AddToAllPlots_Bottom=False|PlotBottomOverlayPlot=True|Plot_V7_BottomLayer=True|"
    "Plot_V7_BottomLayer_name=BOTTOM_LAYER|NoEquals||Plot_V7_Mid1=True|Plot_V7_Mid2_name=Mid-Layer 2|Plot=True|"
    "Record=OdbView";

// The value with the seven recognised fields set as given (in list order:
// PlotTopLayerPlot, Plot_V7_TopLayer, AddToAllPlots_Top, AddToAllPlots_Bottom,
// PlotBottomOverlayPlot, Plot_V7_BottomLayer, Plot).
std::string ValueWith(const std::string& flags) {
    // Any character but '1' gives False. The string needs seven characters, because f(6) is read;
    // "1100000" sets PlotTopLayerPlot and Plot_V7_TopLayer to True and the other five to False.
    auto f = [&](size_t i) { return std::string(flags[i] == '1' ? "True" : "False"); };
    // The fixed text must repeat kValue exactly, the empty field after NoEquals included.
    // Plot_V7_Mid1 stays True here whatever the flags say, so a selection that switched it would
    // fail the byte comparison.
    return "OutputFilePath=|PlotTopLayerPlot=" + f(0) + "|Plot_V7_TopLayer_name=Top Layer|Plot_V7_TopLayer=" + f(1) +
           "|AddToAllPlots_Top=" + f(2) + "|AddToAllPlots_Bottom=" + f(3) + "|PlotBottomOverlayPlot=" + f(4) +
           "|Plot_V7_BottomLayer=" + f(5) +
           "|Plot_V7_BottomLayer_name=BOTTOM_LAYER|NoEquals||Plot_V7_Mid1=True|Plot_V7_Mid2_name=Mid-Layer 2|Plot=" +
           f(6) + "|Record=OdbView";
}

class AltiumLayerSelection : public ::testing::Test {
protected:
    void SetUp() override {
        template_ = Read(mivra::test::TestDataPath("altium/Bridge.OutJob"));
        // Without this check a changed fixture would surface later as std::out_of_range, since
        // replace() throws when find() has returned npos.
        ASSERT_NE(template_.find(kValue), std::string::npos) << "the fixture holds the value the table starts from";
        outJob_ = env_.root() / "Temp" / "Bridge.OutJob";
        manifest_ = env_.root() / "layers.txt";
    }

    mivra::test::TestEnvironment env_;
    std::string template_;
    fs::path outJob_;
    fs::path manifest_;
};

TEST_F(AltiumLayerSelection, ManifestsAgainstTheFlagsWritten) {
    // In the second row PLOTTOPLAYERPLOT matches its field regardless of case, and "Top Layer"
    // matches the value of Plot_V7_TopLayer_name, which switches Plot_V7_TopLayer: "1100000". In
    // the fifth row Plot_V7_Mid2_name matches, but the value has no Plot_V7_Mid2 to switch, so the
    // flags stay zero. Positions 2 and 3 are 0 in each row, although AddToAllPlots_Top starts as
    // True.
    struct Case {
        const char* name;
        std::string manifest;
        std::string flags;  // the seven recognised fields, '1' = True
    } cases[] = {
        {"empty manifest: every field off", "", "0000000"},
        {"plot key in other case, layer name with blanks around '='",
         "PlotKey=PLOTTOPLAYERPLOT\nLayerName = Top Layer \n", "1100000"},
        {"a lower-case key word is no key; CR LF lines", "plotkey=plottoplayerplot\r\nLayerName=bottom layer\r\n",
         "0000010"},
        {"a byte-order mark hides the first line", "\xEF\xBB\xBFPlotKey=PlotBottomOverlayPlot\nPlotKey=Plot\n",
         "0000001"},
        {"a companion without its field, lines without '='", "LayerName=Mid-Layer 2\nno equals\n=x\n", "0000000"},
        {"every used layer",
         "PlotKey=PlotTopLayerPlot\nPlotKey=plotbottomoverlayplot\nLayerName=TOP-LAYER\n"
         "LayerName=BottomLayer\nPlotKey=plot\n",
         "1100111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the template again, because the call has rewritten the job in place
        // and fields set by one row would otherwise carry into the next.
        Write(outJob_, template_);
        Write(manifest_, c.manifest);
        std::vector<altium_export::PlotFieldChange> changes;
        std::string error;
        ASSERT_TRUE(altium_export::SelectOutJobLayers(outJob_.string(), manifest_.string(), changes, error)) << error;

        // Only the first configuration value changes; CR LF, the second
        // "Configuration1_Item1=" and every other byte stay.
        std::string expected = template_;
        // The length replaced is that of kValue, not of the new text: True is one character
        // shorter than False, so the two can differ in size.
        expected.replace(expected.find(kValue), kValue.size(), ValueWith(c.flags));
        EXPECT_EQ(Read(outJob_), expected);
        EXPECT_FALSE(fs::exists(outJob_.string() + ".tmp"));

        const char* keys[] = {"PlotTopLayerPlot",
                              "Plot_V7_TopLayer",
                              "AddToAllPlots_Top",
                              "AddToAllPlots_Bottom",
                              "PlotBottomOverlayPlot",
                              "Plot_V7_BottomLayer",
                              "Plot"};
        // All seven fields are reported even where the value stays as it was, such as
        // PlotBottomOverlayPlot in the last row, which is True before and after. The assertion
        // also protects the indexing below.
        ASSERT_EQ(changes.size(), 7u);
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(changes[i].key, keys[i]);
            EXPECT_EQ(changes[i].on, c.flags[i] == '1') << keys[i];
        }
    }
}

TEST_F(AltiumLayerSelection, NormalisedLayerNames) {
    EXPECT_EQ(altium_export::NormalizeLayerName("Top Layer"), "toplayer");
    EXPECT_EQ(altium_export::NormalizeLayerName("TOP-LAYER"), "toplayer");
    // Blanks, hyphens, underscores and the two UTF-8 bytes of the last letter are dropped, while
    // digits stay, so layers that differ only in number remain distinct.
    EXPECT_EQ(altium_export::NormalizeLayerName("Mid_Layer 12 \xC3\xA4"), "midlayer12");
}

TEST_F(AltiumLayerSelection, FailuresLeaveTheOutputJobUntouched) {
    std::vector<altium_export::PlotFieldChange> changes;
    std::string error;
    Write(outJob_, template_);
    EXPECT_FALSE(
        altium_export::SelectOutJobLayers(outJob_.string(), (env_.root() / "none.txt").string(), changes, error));
    EXPECT_EQ(error, "Cannot read the used-layer manifest: " + (env_.root() / "none.txt").string());

    // From here on the manifest is readable, so the refusals that follow come from the output job
    // or its temporary file.
    Write(manifest_, "PlotKey=Plot\n");
    const std::string missing = (env_.root() / "Temp" / "Missing.OutJob").string();
    EXPECT_FALSE(altium_export::SelectOutJobLayers(missing, manifest_.string(), changes, error));
    EXPECT_EQ(error, "Cannot read the temporary OutJob: " + missing);

    // The plot field is present, but only under Configuration1_Item2, which must not be taken for
    // the configuration value.
    const std::string noConfiguration = "[OutputJobFile]\r\nConfiguration1_Item2=Plot=True\r\n";
    Write(outJob_, noConfiguration);
    EXPECT_FALSE(altium_export::SelectOutJobLayers(outJob_.string(), manifest_.string(), changes, error));
    EXPECT_EQ(error, "The ODB configuration was not found in the temporary OutJob.");
    EXPECT_EQ(Read(outJob_), noConfiguration);
    // The vector has been through three refused calls by now, so none of them may leave a record
    // in it.
    EXPECT_TRUE(changes.empty());

    // A folder in the way of the temporary file: nothing replaces the job.
    Write(outJob_, template_);
    // A directory at that path makes opening the file for writing fail even for a privileged user,
    // whom permission bits would not stop. It stays in place, so this case has to come last.
    fs::create_directories(outJob_.string() + ".tmp");
    EXPECT_FALSE(altium_export::SelectOutJobLayers(outJob_.string(), manifest_.string(), changes, error));
    EXPECT_EQ(error, "Cannot write the temporary OutJob update.");
    EXPECT_EQ(Read(outJob_), template_);
}

}  // namespace altium_layer_selection_test
