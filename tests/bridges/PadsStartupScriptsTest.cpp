// The PADS start-up entry editor: exact bytes out (or the exact refusal) for
// a table of scripts.ini texts, written by hand from the file format.

#include <gtest/gtest.h>

#include "app/bridges/PadsStartupScripts.h"
#include "platform/AsciiText.h"

namespace pads_startup_scripts_test {

// Runs the start-up entry editor over a table of small ini texts and compares what comes back byte
// for byte. Each row gives the input text, the path to register and whether to add or remove it;
// the loop calls the editor once per row and checks the verdict, the output or error text, and the
// number of entries already present for that path. Every call gets fresh output variables, so the
// order of the rows does not matter. A second test pins the trimming and case-blind comparison
// helpers directly.
const std::u16string kPath = u"C:\\Users\\me\\AppData\\Local\\PadsOdbExport\\Torvane_PADS_ODBpp.vbs";
// The same path as kPath in plain bytes, used to build inputs and expected outputs. Change the two
// together, or the rows with an existing entry no longer match.
const std::string kNarrow = "C:\\Users\\me\\AppData\\Local\\PadsOdbExport\\Torvane_PADS_ODBpp.vbs";

struct EditCase {
    std::string name;
    std::string text;
    bool remove;
    bool ok;
    std::string expected;  // the output, or the error text when !ok
    // Entries for the path found before the edit. In a refused row 0 means that the count is not
    // checked.
    int matches;
    // Last and defaulted, because rows are filled by position and only those about encoding need a
    // path of their own.
    std::u16string path = kPath;
};

TEST(PadsStartupScripts, EditTable) {
    // The line added when number 0 is free. A new entry takes the lowest free number: with 1 and 2
    // in use that is 0, with 0 and 2 in use it is 1, so the gap row spells its entry out.
    const std::string e = "Script#0=" + kNarrow;
    // Added lines take the line end of the input, and a last line without one gets it first. The
    // UTF-16 row passes its length of 6 because the text holds zero bytes; without it the string
    // would stop after three bytes.
    const EditCase cases[] = {
        {"first free number is 0", "[Expedition PE]\nScript#1=a.vbs\nScript#2=b.vbs\n", false, true,
         "[Expedition PE]\nScript#1=a.vbs\nScript#2=b.vbs\n" + e + "\n", 0},
        {"gap is filled", "[Expedition PE]\nScript#0=a.vbs\nScript#2=b.vbs\n", false, true,
         "[Expedition PE]\nScript#0=a.vbs\nScript#2=b.vbs\nScript#1=" + kNarrow + "\n", 0},
        {"CR LF file", "[Expedition PE]\r\nScript#1=a.vbs\r\n", false, true,
         "[Expedition PE]\r\nScript#1=a.vbs\r\n" + e + "\r\n", 0},
        {"last line without end", "[Expedition PE]\nScript#1=a.vbs", false, true,
         "[Expedition PE]\nScript#1=a.vbs\n" + e + "\n", 0},
        {"before the next header, after blanks and comments",
         "[Other]\nx=1\n[Expedition PE]\nScript#1=a.vbs\n\n; note\n[Later]\ny=2\n", false, true,
         "[Other]\nx=1\n[Expedition PE]\nScript#1=a.vbs\n\n; note\n" + e + "\n[Later]\ny=2\n", 0},
        {"empty section", "[expedition pe]\n", false, true, "[expedition pe]\n" + e + "\n", 0},
        {"header with inner blanks is not the section", "[ Expedition PE ]\nScript#1=a.vbs\n", false, false,
         "Missing/ambiguous Expedition PE startup section or duplicate Bridge registration.", 0},
        {"two sections", "[Expedition PE]\n[EXPEDITION PE]\n", false, false,
         "Missing/ambiguous Expedition PE startup section or duplicate Bridge registration.", 0},
        {"own entry in another form is kept",
         "[Expedition PE]\n  script#4 = \"c:\\users\\ME\\AppData\\Local\\PadsOdbExport\\torvane_pads_odbpp.vbs\"\n",
         false, true,
         "[Expedition PE]\n  script#4 = \"c:\\users\\ME\\AppData\\Local\\PadsOdbExport\\torvane_pads_odbpp.vbs\"\n", 1},
        {"registered twice", "[Expedition PE]\nScript#1=" + kNarrow + "\nScript#2=" + kNarrow + "\n", false, false,
         "Missing/ambiguous Expedition PE startup section or duplicate Bridge registration.", 2},
        {"remove cuts exactly the line",
         "; top\r\n[Expedition PE]\r\nScript#0=a.vbs\r\nScript#1=" + kNarrow + "\r\nScript#2=b.vbs\r\n[X]\r\n", true,
         true, "; top\r\n[Expedition PE]\r\nScript#0=a.vbs\r\nScript#2=b.vbs\r\n[X]\r\n", 1},
        {"remove when absent", "[Expedition PE]\nScript#0=a.vbs\n", true, true, "[Expedition PE]\nScript#0=a.vbs\n", 0},
        {"UTF-8 file gets a UTF-8 path", "\xEF\xBB\xBF[Expedition PE]\n", false, true,
         "\xEF\xBB\xBF[Expedition PE]\nScript#0=C:\\\xC3\xA9t\xC3\xA9\\Torvane_PADS_ODBpp.vbs\n", 0,
         u"C:\\\u00E9t\u00E9\\Torvane_PADS_ODBpp.vbs"},
        {"ANSI file gets an ANSI path", "[Expedition PE]\n", false, true,
         "[Expedition PE]\nScript#0=C:\\\xE9t\xE9\\Torvane_PADS_ODBpp.vbs\n", 0,
         u"C:\\\u00E9t\u00E9\\Torvane_PADS_ODBpp.vbs"},
        {"path outside the ANSI code page", "[Expedition PE]\n", false, false,
         "PADS startup path cannot be represented in its current encoding.", 0, u"C:\\\u4E2D\\Torvane_PADS_ODBpp.vbs"},
        {"letter after the number", "[Expedition PE]\nScript#12a=a.vbs\n", false, false,
         "Unrecognized native startup numbering.", 0},
        {"number too large", "[Expedition PE]\nScript#99999999=a.vbs\n", false, false,
         "Unrecognized native startup numbering.", 0},
        {"largest accepted number", "[Expedition PE]\nScript#1000009=a.vbs\n", false, true,
         "[Expedition PE]\nScript#1000009=a.vbs\n" + e + "\n", 0},
        {"bad keys elsewhere are ignored", "[Other]\nScript#12a=x\nScript#1=y\nScript#1=z\n[Expedition PE]\n", false,
         true, "[Other]\nScript#12a=x\nScript#1=y\nScript#1=z\n[Expedition PE]\n" + e + "\n", 0},
        {"duplicate number", "[Expedition PE]\nScript#3=a.vbs\nSCRIPT#3=b.vbs\n", false, false,
         "Duplicate native startup key; review scripts.ini.", 0},
        {"bridge script from another folder", "[Expedition PE]\nScript#0=D:\\other/TORVANE_PADS_ODBPP.VBS\n", false,
         false, "A PADS Bridge startup entry belongs to another location/user.", 0},
        {"UTF-16 file", std::string("\xFF\xFE[\0E\0", 6), false, false, "Unsupported native scripts.ini encoding.", 0},
        {"short keys and comments are not entries", "[Expedition PE]\nScript#=x\n;Script#0=y\n#Script#1=z\nfoo\n",
         false, true, "[Expedition PE]\nScript#=x\n;Script#0=y\n#Script#1=z\nfoo\n" + e + "\n", 0},
    };
    for (const EditCase& c : cases) {
        // Marker values that show whether the editor wrote to them: a count left at -1 fails every
        // accepted row.
        std::string out, error = "untouched";
        int matches = -1;
        bool ok = torvane::pads::EditStartupScripts(c.text, c.path, c.remove, out, &matches, error);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(ok ? out : error, c.expected) << c.name;
        if (!ok) {
            // A refusal must hand the input back unchanged. As out starts empty, the editor has to
            // copy the text itself.
            EXPECT_EQ(out, c.text) << c.name;
        } else {
            EXPECT_EQ(error, "untouched") << c.name;
        }
        // The entry registered twice is refused and still reports 2, so a non-zero count is
        // checked on failure too.
        if (ok || c.matches) {
            EXPECT_EQ(matches, c.matches) << c.name;
        }
    }
}

TEST(PadsStartupScripts, TrimAndCaseRules) {
    // Blanks and line ends go from both ends only; the blank between the words stays.
    EXPECT_EQ(mivra::platform::TrimAscii(" \t\r\nab c\r\n", mivra::platform::kBlankTabLineEnd), "ab c");
    // A text of nothing but such characters becomes empty.
    EXPECT_EQ(mivra::platform::TrimAscii(" \r\n\t", mivra::platform::kBlankTabLineEnd), "");
    EXPECT_TRUE(mivra::platform::EqualsNoCase("Script#", "sCRIPT#"));
    EXPECT_FALSE(mivra::platform::EqualsNoCase("\xC9", "\xE9"));  // no folding beyond ASCII
    // A common beginning is not enough: the lengths must agree too.
    EXPECT_FALSE(mivra::platform::EqualsNoCase("ab", "abc"));
}

}  // namespace pads_startup_scripts_test
