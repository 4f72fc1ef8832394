/*
 * Runs the CADSTAR design rule reader on fixture files and on strings, and compares the smallest
 * copper clearance, or the failure message, with the expected text. Most cases replace one piece
 * of a small valid file, so each verdict can be traced to a single change. The tests near the end
 * call the tree reader beneath it directly, for its size limits, its quoting and the order it
 * keeps between atoms and child records.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "exporters/cadstar/DrcReader.h"
#include "tests/support/TestEnvironment.h"

namespace drc_reader_test {

// The board path that minimal.drc names as its job file. The reader compares it with the path it
// is given, so the two must stay in step.
const char* const kBoard = "/home/user/designs/board.pcb";

// Binary mode keeps the CRLF line ends of the format 18 file. A file that cannot be opened gives
// an empty string, which is why the callers assert that the text is not empty before they use it.
std::string Fixture(const std::string& name) {
    std::ifstream in(mivra::test::TestDataPath("cadstar/drc/" + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the clearance as a decimal number, so that a row can name a value or a message in the
// same column.
std::string Result(const std::string& text, const std::string& pcb = kBoard) {
    try {
        return std::to_string(cadstar::ParseCadstarDrc(text, pcb));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

TEST(DrcReaderTest, FixtureFilesGiveTheirMinimumClearance) {
    struct Row {
        const char* file;
        const char* pcb;
        const char* result;  // hundredths of a micron
    };
    // The first and last rows read the same file and differ only in the board asked for, so the
    // refusal comes from the identity and not from the contents.
    const Row rows[] = {
        // V_V 20000 is the smallest copper rule; H_H 10000 is no copper rule.
        {"minimal.drc", kBoard, "20000"},
        // Format 18, CRLF: a reassignment (17500), P_S (18000) and a one-class
        // rule on the all-layers layer (16000) count; A_A 0, S_B and a
        // non-copper reassignment on a non-electrical layer do not.
        {"format18-classes.drc", "c:/designs/board.pcb", "16000"},
        {"minimal.drc", "/home/user/designs/other.pcb", "Wrong PCB identity"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::string text = Fixture(row.file);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(Result(text, row.pcb), row.result);
    }
}

// Each row replaces one piece of the minimal fixture.
struct Mutation {
    // Shown by SCOPED_TRACE when a row fails, as many rows share the same expected message.
    const char* name;
    // Must occur in minimal.drc exactly as written, blanks and line ends included. An empty string
    // leaves the file as it is.
    const char* find;
    const char* replace;
    const char* result;
};

// With T_T at 25000, C_C at 30000 and V_V at 20000, the unchanged answer is 20000. A row that adds
// a lower copper value must bring the result down to it: 15000 on layer L1 becomes the answer. A
// row that expects 20000 shows that its change is accepted but is no candidate, such as 5000 under
// H_H.
TEST(DrcReaderTest, MutationsOfTheMinimalFileGiveEveryVerdict) {
    // In these rows L1 is an electrical layer, L2 is not, L9 is undeclared and L0 stands for all
    // layers. Formats 18 and 21 are both accepted, but a P_S code or a zero A_A is refused in
    // format 21. Spacings are plain digits from 1 to 1000000000, and leading zeros do not change
    // the value. A class may be declared after the rule that names it, and may even share its name
    // with a layer: in "Power L1 L1 12000" the first L1 is a class and the second a layer.
    const Mutation rows[] = {
        {"unchanged", "", "", "20000"},
        {"copper reassignment lowers", "(SPACINGCODE T_T 25000)", "(SPACINGCODE T_T 25000 (SPACEREASSIGN L1 15000))",
         "15000"},
        {"copper reassignment on a non-electrical layer", "(SPACINGCODE T_T 25000)",
         "(SPACINGCODE T_T 25000 (SPACEREASSIGN L2 15000))", "Non-electrical copper rule"},
        {"non-copper reassignment is no candidate", "(SPACINGCODE H_H 10000)",
         "(SPACINGCODE H_H 10000 (SPACEREASSIGN L2 5000))", "20000"},
        {"reassignment before the value", "(SPACINGCODE T_T 25000)", "(SPACINGCODE T_T (SPACEREASSIGN L1 15000) 25000)",
         "Misordered reassignment"},
        {"reassignment to an unknown layer", "(SPACINGCODE T_T 25000)",
         "(SPACINGCODE T_T 25000 (SPACEREASSIGN L9 15000))", "Invalid layer reassignment"},
        {"reassignment repeated", "(SPACINGCODE T_T 25000)",
         "(SPACINGCODE T_T 25000 (SPACEREASSIGN L1 15000) (SPACEREASSIGN L1 16000))", "Invalid layer reassignment"},
        {"other record in a spacing code", "(SPACINGCODE T_T 25000)", "(SPACINGCODE T_T 25000 (NOTE x))",
         "Unsupported record in SPACINGCODE"},
        {"format 21 refuses P_S", "(SPACINGCODE H_H 10000)", "(SPACINGCODE H_H 10000) (SPACINGCODE P_S 18000)",
         "Unknown/duplicate spacing code"},
        {"format 21 refuses A_A 0", "(SPACINGCODE A_A 50000)", "(SPACINGCODE A_A 0)", "Zero spacing"},
        {"format 18", "(FORMAT LAYOUT 2 21)", "(FORMAT LAYOUT 2 18)", "20000"},
        {"duplicate code", "(SPACINGCODE H_H 10000)", "(SPACINGCODE T_T 1)", "Unknown/duplicate spacing code"},
        {"unknown code", "(SPACINGCODE H_H 10000)", "(SPACINGCODE X_X 1)", "Unknown/duplicate spacing code"},
        {"code with one atom", "(SPACINGCODE H_H 10000)", "(SPACINGCODE H_H)", "Unknown/duplicate spacing code"},
        {"mandatory code missing", "(SPACINGCODE C_C 30000)", "", "Missing mandatory copper rule"},
        {"largest spacing", "(SPACINGCODE C_C 30000)", "(SPACINGCODE C_C 1000000000)", "20000"},
        {"spacing overflow", "(SPACINGCODE C_C 30000)", "(SPACINGCODE C_C 1000000001)", "Spacing overflow"},
        {"long overflow", "(SPACINGCODE C_C 30000)", "(SPACINGCODE C_C 99999999999999999999999)", "Spacing overflow"},
        {"plus sign", "(SPACINGCODE C_C 30000)", "(SPACINGCODE C_C +30000)", "Invalid spacing"},
        {"decimal point", "(SPACINGCODE C_C 30000)", "(SPACINGCODE C_C 300.00)", "Invalid spacing"},
        {"leading zeros", "(SPACINGCODE V_V 20000)", "(SPACINGCODE V_V 0019000)", "19000"},
        {"zero", "(SPACINGCODE V_V 20000)", "(SPACINGCODE V_V 000)", "Zero spacing"},
        {"empty quoted spacing", "(SPACINGCODE V_V 20000)", "(SPACINGCODE V_V \"\")", "Missing spacing"},
        {"rule sets", "(ROUTECODE", "(RULESET R1) (ROUTECODE", "Additional Rule Sets unsupported; omit SPACE"},
        {"other record in CODEDEFS", "(ROUTECODE", "(PADCODE P1) (ROUTECODE", "Unsupported record in CODEDEFS"},
        {"one-class rule", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power (NO_SPACE_CLASS) L0 12000)", "12000"},
        {"class rule before its class", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSSPACE Power L1 L1 12000) (SPCCLASSNAME Power 1) (SPCCLASSNAME L1 2)",
         "12000"},
        {"no-class marker after the layer", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power L0 (NO_SPACE_CLASS) 12000)",
         "Unsupported net-class rule"},
        {"two-class rule", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSNAME Gnd 2) (SPCCLASSSPACE Power Gnd L1 11000)",
         "11000"},
        {"three atoms without marker", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power L1 11000)", "Unsupported net-class rule"},
        {"undeclared class", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power Gnd L1 11000)", "Unknown spacing class"},
        {"class rule on an unknown layer", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power (NO_SPACE_CLASS) L9 11000)",
         "Unknown net-class layer"},
        {"class rule on a non-electrical layer", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSSPACE Power (NO_SPACE_CLASS) L2 11000)",
         "Unsupported net-class layer"},
        {"class declared twice", "(SPACINGCODE A_A 50000)",
         "(SPACINGCODE A_A 50000) (SPCCLASSNAME Power 1) (SPCCLASSNAME Power 2)", "Invalid spacing class"},
        {"layer with three atoms", "(LAYER L1 \"Top Copper\"", "(LAYER L1 \"Top Copper\" 7", "Invalid/duplicate layer"},
        {"layer twice", "(LAYER L2 \"Top Silk\"", "(LAYER L1 \"Top Silk\"", "Invalid/duplicate layer"},
        {"other record in LAYERDEFS", "(LAYERSTACK", "(VIASTACK V) (LAYERSTACK", "Unsupported record in LAYERDEFS"},
        {"other record in TECHNOLOGY", "(UNITS METRIC)", "(UNITS METRIC) (WIDGET 1)",
         "Unsupported record in TECHNOLOGY"},
        {"other record in ASSIGNMENTS", "(GRIDS", "(EXTRA) (GRIDS", "Unsupported record in ASSIGNMENTS"},
        {"other record in the root", "(LIBRARY)", "(EXTRA) (LIBRARY)", "Unsupported record in CADSTARPCB"},
        {"second HEADER", "(LIBRARY)", "(HEADER) (LIBRARY)", "Duplicate HEADER"},
        {"no LAYOUT", "(LAYOUT)", "", "Missing LAYOUT"},
        {"nonempty LIBRARY", "(LIBRARY)", "(LIBRARY (PART x))", "Unsupported nonempty section"},
        {"LIBRARY with an atom", "(LIBRARY)", "(LIBRARY x)", "Unsupported nonempty section"},
        {"other root", "(CADSTARPCB", "(CADSTARSCM", "Not CADSTAR DRC"},
        {"root with an atom", "(CADSTARPCB", "(CADSTARPCB 1", "Not CADSTAR DRC"},
        {"format with two atoms", "(FORMAT LAYOUT 2 21)", "(FORMAT LAYOUT 2)", "Invalid DRC format"},
        {"other format", "(FORMAT LAYOUT 2 21)", "(FORMAT LAYOUT 2 19)", "Unsupported DRC format"},
        {"no format", "(FORMAT LAYOUT 2 21)", "", "Missing FORMAT"},
        {"job file in other case and slashes", "\"/home/user/designs/board.pcb\"",
         "\"\\\\HOME\\\\user/Designs/./x/../BOARD.pcb\"", "20000"},
        {"job file with two atoms", "\"/home/user/designs/board.pcb\"", "\"/home/user/designs/board.pcb\" 2",
         "Wrong PCB identity"},
        {"two unit records", "(RESOLUTION (METRIC HUNDREDTH MICRON))",
         "(RESOLUTION (METRIC HUNDREDTH MICRON) (METRIC HUNDREDTH MICRON))", "Ambiguous units"},
        {"unit record with an atom", "(RESOLUTION (METRIC", "(RESOLUTION X (METRIC", "Ambiguous units"},
        {"imperial units", "(METRIC HUNDREDTH MICRON)", "(IMPERIAL THOU)", "Missing METRIC"},
        {"other metric unit", "(METRIC HUNDREDTH MICRON)", "(METRIC TENTH MICRON)", "Unsupported units"},
        {"blank line after the root", "(DISPLAY (LAYERCOLOURS L1 RED))\n)", "(DISPLAY (LAYERCOLOURS L1 RED))\n)\n\n",
         "20000"},
        {"second root", "(DISPLAY (LAYERCOLOURS L1 RED))\n)", "(DISPLAY (LAYERCOLOURS L1 RED))\n)\n(CADSTARPCB)",
         "Trailing DRC content"},
        {"cut short", "(DISPLAY (LAYERCOLOURS L1 RED))\n)", "(DISPLAY (LAYERCOLOURS L1 RED))\n", "Truncated DRC"},
        {"quote inside a plain atom", "(UNITS METRIC)", "(UNITS MET\"RIC)", "Unexpected quote"},
        {"unknown escape", "\"Design Editor\"", "\"Design\\nEditor\"", "Unknown escape"},
        {"escaped quote", "\"Design Editor\"", "\"Design \\\"Editor\\\" \\\\\"", "20000"},
        {"record without a name", "(UNITS METRIC)", "((UNITS METRIC))", "Invalid atom"},
    };
    const std::string base = Fixture("minimal.drc");
    // Stops here when the fixture is missing; otherwise every row would fail for the same reason.
    ASSERT_FALSE(base.empty());
    for (const Mutation& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = base;
        // Only the unchanged row has nothing to find.
        if (*row.find != '\0') {
            std::size_t at = text.find(row.find);
            // A piece that is no longer in the fixture must end the test. Without this check
            // replace would throw on the missing position and the message would not say which text
            // was sought.
            ASSERT_NE(at, std::string::npos) << row.find;
            // Only the first occurrence is replaced. Many rows insert a record by repeating the
            // found text after it: "(ROUTECODE" becomes "(RULESET R1) (ROUTECODE", and the rest of
            // the file stays valid.
            text.replace(at, std::string(row.find).size(), row.replace);
        }
        EXPECT_EQ(Result(text), row.result);
    }
}

// Drops the tree and keeps only whether it could be read, which is all that the limit rows need.
std::string TreeError(const std::string& text) {
    try {
        cadstar::ReadDrcTree(text);
        return "read";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Nested(3) gives three openings of "(r " followed by ")))". The root counts as depth 0, so 65
// levels reach depth 64, the deepest allowed.
std::string Nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "(r ";
    return text + std::string(static_cast<std::size_t>(levels), ')');
}

TEST(DrcReaderTest, TreeLimitsAndAtomSyntax) {
    struct Row {
        const char* name;
        std::string text;
        const char* result;
    };
    // The root is a record too. The loop starts at 1 and adds 99,999 children, which brings the
    // total to exactly 100,000.
    std::string records(1, '(');
    records += "r";
    for (int i = 1; i < 100'000; ++i) records += "(x)";
    records += ")";
    // Each limit is tried at its last allowed value and at the next one. The row with 100,001
    // records takes off the root's closing bracket, adds one more child and closes the root again.
    // The byte rows pad the three bytes of "(r)" with blanks, which shows that blanks after the
    // root count towards the size but are not trailing content. A quoted name may be empty, while
    // an opening bracket with nothing behind it is refused.
    const Row rows[] = {
        {"65 levels (depth 64)", Nested(65), "read"},
        {"66 levels", Nested(66), "Invalid DRC structure"},
        {"100,000 records", records, "read"},
        {"100,001 records", records.substr(0, records.size() - 1) + "(x))", "Invalid DRC structure"},
        {"8,000,000 bytes", "(r)" + std::string(8'000'000 - 3, ' '), "read"},
        {"8,000,001 bytes", "(r)" + std::string(8'000'000 - 2, ' '), "DRC too large"},
        {"empty text", "", "Invalid DRC structure"},
        {"atom before the root", "x (r)", "Invalid DRC structure"},
        {"only an opening", "(", "Missing atom"},
        {"unterminated quote", "(r \"abc", "Invalid atom"},
        {"backslash at the end", "(r \"ab\\", "Invalid escape"},
        {"empty quoted name", "(\"\")", "read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TreeError(row.text), row.result);
    }
}

TEST(DrcReaderTest, TreeKeepsAtomsChildrenAndPositions) {
    // Atoms and children are mixed on purpose, and one atom holds escaped quotes that must come
    // out as plain ones.
    cadstar::DrcNode root = cadstar::ReadDrcTree("(A x \"y \\\"q\\\"\" (B) z (C 1 2))");
    EXPECT_EQ(root.Name, "A");
    EXPECT_EQ(root.Atoms, (std::vector<std::string>{"x", "y \"q\"", "z"}));
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[1].Atoms, (std::vector<std::string>{"1", "2"}));
    // Each position is the number of atoms read before that child: B follows x and the quoted
    // atom, so 2, and C also follows z, so 3. Atoms and children are kept in separate lists, and
    // these numbers preserve the order between them. That order matters for the rules: a
    // reassignment standing before its spacing value is refused as misordered.
    EXPECT_EQ(root.ChildPositions, (std::vector<std::uint32_t>{2, 3}));
}

}  // namespace drc_reader_test
