// Steps, units, the job name, EasyEDA Pro jobs and names found ignoring case.

#include <gtest/gtest.h>

#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// Jobs are written below a test environment's root and read back through the functions for steps,
// units, job names and sources. Where a table of cases shares one job folder, the old file or
// folder is removed before each case, and a null text means that nothing is written in its place.
// Names on disk often differ in case from the ones asked for, so these tests also rely on the
// lookup that ignores case. The last test checks that lookup itself, together with how a job and
// its steps are found.
TEST(OdbJobInfo, StepUnitsFromTheProfile) {
    TestEnvironment env;
    const fs::path job = env.root() / "job";
    struct Case {
        const char* profile;
        const char* units;
        double millimetresPerUnit;
    };
    // The many spellings come out as a few short names: "Micron" in mixed case becomes UM with
    // 0.001 mm. Blanks before the key, and blanks or a carriage return after the value, do not
    // count.
    const Case cases[] = {
        {nullptr, "INCH", 25.4},
        {"UNITS=MM\n", "MM", 1.0},
        {"  UNITS=millimeters \r\n", "MM", 1.0},
        {"UNITS=MILS\n", "MIL", 0.0254},
        {"UNITS=Micron\n", "UM", 0.001},
        {"UNITS=UM\nUNITS=INCH\n", "INCH", 25.4},  // the last line wins
        {"UNITS=MM\nUNITS=FEET\n", "MM", 1.0},     // unknown units change nothing
        {"units=MM\n", "INCH", 25.4},              // the key in exact case
    };
    for (const Case& c : cases) {
        fs::remove_all(job);
        if (c.profile) WriteText(job / "Steps" / "PCB" / "PROFILE", c.profile);
        OdbStep step;
        step.name = "pcb";
        // Starts from a unit that is not the default, so the case without a profile shows that
        // INCH is really written.
        step.units = "UM";
        ReadStepUnits(job.c_str(), step);
        EXPECT_EQ(step.units, c.units) << (c.profile ? c.profile : "none");
        // This compares doubles exactly, so the factor must equal the literal, such as 0.0254, to
        // the last bit.
        EXPECT_EQ(step.millimetresPerUnit, c.millimetresPerUnit) << (c.profile ? c.profile : "none");
    }
}

TEST(OdbJobInfo, JobNameFromInfoElseTheFolder) {
    TestEnvironment env;
    const fs::path job = env.root() / "Board-Job";
    const fs::path layers = job / "steps" / "pcb" / "layers";
    fs::create_directories(layers);
    fs::create_directories(job / "matrix");
    struct Case {
        const char* info;
        const char* jobName;
    };
    // A matching pair of quotes is taken off, while a lone quote has no partner and stays as the
    // name. '' leaves nothing, so the folder name is used, just as without a file.
    const Case cases[] = {
        {nullptr, "Board-Job"},
        {"JOB_NAME = 'Board A'\n", "Board A"},
        {"\t JOB_NAME=\"x\" \t\r\n", "x"},
        {"JOB_NAME=\nJOB_NAME=later\n", "Board-Job"},  // the first line decides, empty or not
        {"JOB_NAMES=other\njob_name=lower\n", "Board-Job"},
        {"JOB_NAME='\n", "'"},
        {"JOB_NAME=''\n", "Board-Job"},
    };
    for (const Case& c : cases) {
        fs::remove(job / "MISC" / "INFO");
        if (c.info) WriteText(job / "MISC" / "INFO", c.info);
        TODBpp converter;
        converter.layerName = "left over";
        // The trailing slashes must not count as an empty last folder, or the step name would not
        // come out as "pcb".
        ReadJobInfo(converter, (job / "matrix").c_str(), (layers.string() + "//").c_str());
        EXPECT_EQ(converter.jobName, c.jobName) << (c.info ? c.info : "none");
        EXPECT_EQ(converter.stepName, "pcb");
        EXPECT_TRUE(converter.layerName.empty());
    }
    // Without a matrix folder the job is two folders above the step.
    TODBpp converter;
    // The last case left JOB_NAME='' in the info file, so the folder name is used again.
    ReadJobInfo(converter, nullptr, layers.c_str());
    EXPECT_EQ(converter.jobName, "Board-Job");
    // A name that is too long is cut to its first kMaxOdbJobNameLength characters, not rejected.
    const std::string longName(500, 'j');
    WriteText(job / "MISC" / "INFO", "JOB_NAME=" + longName + "\n");
    ReadJobInfo(converter, nullptr, layers.c_str());
    EXPECT_EQ(converter.jobName, longName.substr(0, kMaxOdbJobNameLength));
}

TEST(OdbJobInfo, EasyEdaProJobsByTheirSource) {
    TestEnvironment env;
    const fs::path job = env.root() / "job";
    // This components file is never created: the answer comes from the shape of the path and the
    // info file of the job above "steps".
    const fs::path components = job / "steps" / "pcb" / "layers" / "comp_+_top" / "components";
    struct Case {
        const char* info;
        bool easyEdaPro;
    };
    // "EasyEDA Pro" must be the whole value or be followed by a blank or tab, so "EasyEDA
    // Professional" fails at the "f". The case of the value counts too.
    const Case cases[] = {
        {"ODB_SOURCE=EasyEDA Pro\n", true},
        {"ODB_SOURCE = \"EasyEDA Pro 2.2\"\n", true},
        {"  ODB_SOURCE=EasyEDA Pro\tv2\r\n", true},
        {"ODB_SOURCE=EasyEDA Professional\n", false},
        {"ODB_SOURCE=easyeda pro\n", false},
        {"ODB_SOURCE=Altium Designer\nODB_SOURCE=EasyEDA Pro\n", false},  // the first line decides
        {"ODB_SOURCES=EasyEDA Pro\nODB_SOURCE=EasyEDA Pro\n", true},
        {"UNITS=MM\n", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        fs::remove(job / "misc" / "info");
        if (c.info) WriteText(job / "misc" / "info", c.info);
        EXPECT_EQ(IsEasyEdaProJob(components.c_str()), c.easyEdaPro) << (c.info ? c.info : "none");
    }
    WriteText(job / "misc" / "info", "ODB_SOURCE=EasyEDA Pro\n");
    // The fixed folder names and the file name may be in any case, but the path must end as
    // job/steps/step/layers/layer/components. The calls below each break that: another file, no
    // step folder, no job folder before "steps", and no path at all.
    EXPECT_TRUE(IsEasyEdaProJob((job / "STEPS" / "pcb" / "LAYERS" / "top" / "Components").c_str()));
    EXPECT_FALSE(IsEasyEdaProJob((job / "steps" / "pcb" / "layers" / "top" / "features").c_str()));
    EXPECT_FALSE(IsEasyEdaProJob((job / "steps" / "layers" / "top" / "components").c_str()));
    EXPECT_FALSE(IsEasyEdaProJob("steps/pcb/layers/top/components"));
    EXPECT_FALSE(IsEasyEdaProJob(nullptr));
}

TEST(OdbJobInfo, StepsAndJobFilesAreFoundIgnoringCase) {
    TestEnvironment env;
    const fs::path outer = env.root() / "extracted";
    const fs::path job = outer / "a" / "Job";
    WriteText(job / "STEPS" / "Panel" / "STEPHDR", "");
    WriteText(job / "STEPS" / "Panel" / "Profile", "UNITS=INCH\n");
    // A step.rsp marks a folder as a step just as a stephdr does. The folder without either is
    // left out, and so is .hidden although it has a header.
    WriteText(job / "STEPS" / "pcb" / "step.rsp", "");
    WriteText(job / "STEPS" / "pcb" / "profile", "UNITS=MM\n");
    fs::create_directories(job / "STEPS" / "no_header");
    fs::create_directories(job / "STEPS" / ".hidden");
    WriteText(job / "STEPS" / ".hidden" / "stephdr", "");
    EXPECT_EQ(FindJobRoot(outer.string()), job.string());
    std::vector<OdbStep> steps;
    ASSERT_TRUE(ListJobSteps(job.string(), steps));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "Panel");
    EXPECT_EQ(steps[0].units, "INCH");
    EXPECT_EQ(steps[1].name, "pcb");
    EXPECT_EQ(steps[1].units, "MM");
    EXPECT_EQ(FindJobRoot((env.root() / "empty").string()), "");
    EXPECT_FALSE(ListJobSteps((env.root() / "empty").string(), steps));
    // One step folder with a name of 128 characters makes the whole listing fail, even without a
    // header, and the vector still holds two steps afterwards.
    fs::create_directories(job / "STEPS" / std::string(128, 's'));
    EXPECT_FALSE(ListJobSteps(job.string(), steps));
    EXPECT_EQ(steps.size(), 2u);

    // Every part of a path is found whatever its case; an exact name wins.
    WriteText(job / "Misc" / "INFO", "upper");
    EXPECT_EQ(OdbPath({job.string(), "misc", "info"}), (job / "Misc" / "INFO").string());
    WriteText(job / "Misc" / "info", "exact");
    EXPECT_EQ(OdbPath({job.string(), "misc", "info"}), (job / "Misc" / "info").string());
    // "misc" is still matched to "Misc", but once "none" is not found the remaining parts are
    // appended as given.
    EXPECT_EQ(OdbPath({job.string(), "misc", "none", "info"}), (job / "Misc" / "none" / "info").string());
}

}  // namespace
}  // namespace mivra::test
