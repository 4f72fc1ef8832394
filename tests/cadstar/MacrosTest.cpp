/*
 * Pins the macro texts byte for byte and the rules by which ExpandMacroTemplate puts a path into
 * them. Template sizes are checked first, then expansions are compared with the stored files under
 * cadstar/macros, and last, short hand-made templates and paths probe the placeholder, line-end
 * and character rules one by one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "exporters/cadstar/Macros.h"
#include "tests/support/TestEnvironment.h"

namespace macros_test {

std::string Golden(const std::string& name) {
    // Binary mode keeps the CR LF pairs as they are stored. A file that does not open gives an
    // empty string, which the caller has to reject.
    std::ifstream in(mivra::test::TestDataPath("cadstar/macros/" + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MacrosTest, TemplatesHaveTheirSizes) {
    EXPECT_EQ(cadstar::ExportMacroTemplate(true, false).size(), 624u);
    EXPECT_EQ(cadstar::RulesMacroTemplate().size(), 252u);
    EXPECT_EQ(cadstar::kOpenMacro.size(), 7u);
}

TEST(MacrosTest, ExpandedMacrosEqualTheGoldenFiles) {
    struct Row {
        const char* golden;
        std::string macro;
    };
    const Row rows[] = {
        {"export-first-pad.mac",
         cadstar::ExpandMacroTemplate(cadstar::ExportMacroTemplate(true, false), "C:\\R\\job.odb")},
        {"export-warning-no-first-pad.mac",
         cadstar::ExpandMacroTemplate(cadstar::ExportMacroTemplate(false, true), "C:\\R\\job.odb")},
        {"export-linux-path.mac",
         cadstar::ExpandMacroTemplate(cadstar::ExportMacroTemplate(true, false),
                                      "/run/user/1000/Runs/0123456789ABCDEF0123456789ABCDEF/job.odb")},
        {"rules.mac", cadstar::ExpandMacroTemplate(cadstar::RulesMacroTemplate(), "C:\\R\\current-rules.drc")},
        {"open.mac", std::string(cadstar::kOpenMacro)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.golden);
        std::string golden = Golden(row.golden);
        // Ends the test at a missing or empty file, with its name in the trace, before the
        // comparison.
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(row.macro, golden);
    }
    // The line that names the output, as a reader of the macro sees it.
    std::string macro = cadstar::ExpandMacroTemplate(cadstar::ExportMacroTemplate(true, false), "C:\\R\\job.odb");
    EXPECT_NE(macro.find("\r\n        ExplorerFile \"C:\\\\R\\\\job.odb\" 1\r\n"), std::string::npos);
}

TEST(MacrosTest, TemplateRulesAndPathRules) {
    auto result = [](const std::string& macroTemplate, const std::string& path) -> std::string {
        try {
            return cadstar::ExpandMacroTemplate(macroTemplate, path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    };
    // The placeholder must occur exactly once: two and none give the same error.
    EXPECT_EQ(result("A @OUTPUT@ @OUTPUT@\n", "x"), "Invalid native macro template");
    EXPECT_EQ(result("A\n", "x"), "Invalid native macro template");
    EXPECT_EQ(result("A @OUTPUT@OUTPUT@\n", "x"), "A xOUTPUT@\r\n");  // the second search starts after the first
    // A lone LF gains a CR, an existing CR LF is not doubled, and a CR without LF stays as it is.
    EXPECT_EQ(result("A\r\nB \"@OUTPUT@\"\r\nC\rD\n", "p"), "A\r\nB \"p\"\r\nC\rD\r\n");
    EXPECT_EQ(result("@OUTPUT@", "a\"b"), "A writable PCB and staging with ASCII paths are required");
    EXPECT_EQ(result("@OUTPUT@", "caf\xC3\xA9"), "A writable PCB and staging with ASCII paths are required");
    EXPECT_EQ(result("@OUTPUT@", "tab\there"), "A writable PCB and staging with ASCII paths are required");
    // Space (0x20) and tilde (0x7E) are the two ends of printable ASCII; both pass.
    EXPECT_EQ(result("@OUTPUT@", " ~"), " ~");
}

}  // namespace macros_test
