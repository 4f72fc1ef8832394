// The XML reader against Python's xml.etree.ElementTree: the cases and the
// trees ElementTree reads from them are written by
// tests/data/xlsx/xml/make_xml_cases.py.  Where both accept a case the trees
// are equal; where only one accepts it, the case is a difference the reader
// makes on purpose, listed below with its reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/xlsx/XmlDump.h"

namespace {

using mivra::test::ParseToDump;
using mivra::test::ReadFileBytes;
using mivra::test::TestDataPath;

// ParseToDump puts this prefix before the reader's message, and a reference file is tested for the
// same one. A dumped tree cannot be taken for a refusal, since its first line begins with "{".
bool IsRefusal(const std::string& tree) {
    return tree.starts_with("error: ");
}

struct Difference {
    // True when only the reader accepts the case, false when only ElementTree does.
    bool readerAccepts;
    // Printed when a listed case has stopped differing; no check depends on its wording.
    const char* reason;
};

// Keyed by the case's file name without its extension. The test needs the table to be exact both
// ways: an unlisted disagreement fails, and so does an entry whose case now agrees or whose file
// is gone.
const std::map<std::string, Difference>& Differences() {
    // Static, so that find() and end() from two separate calls belong to the same map and can be
    // compared.
    static const std::map<std::string, Difference> differences = {
        // Only ElementTree accepts these.
        {"attributes_128", {false, "at most 127 attributes per element, namespace declarations included"}},
        {"depth_64", {false, "the root and at most 63 levels below it"}},
        {"depth_100000", {false, "the root and at most 63 levels below it"}},
        {"dtd_prolog", {false, "no document type declaration"}},
        {"dtd_small_entity_expansion", {false, "no document type declaration, no entities but the five"}},
        {"encoding_declared_latin1", {false, "UTF-8 and UTF-16 only"}},
        {"encoding_declared_mixed_case", {false, "encoding names only as UTF-8, utf-8, UTF-16, utf-16"}},
        {"encoding_utf16le_without_bom", {false, "UTF-16 only with its byte-order mark"}},
        {"names_non_ascii", {false, "names of ASCII characters only"}},
        {"pi_before_root", {false, "only comments between the declaration and the root"}},
        {"refs_long_zero_run", {false, "a reference name of at most 30 units"}},
        // Only the reader accepts these.
        {"comments_double_hyphen", {true, "the inside of a comment is not looked at"}},
        {"encoding_declaration_without_version", {true, "version and standalone are not looked at"}},
        {"encoding_declared_utf16_in_utf8", {true, "the declared encoding is not compared with the bytes"}},
        {"encoding_space_before_declaration", {true, "whitespace before the declaration is tolerated"}},
        {"names_leading_colon", {true, "an empty prefix counts as no prefix"}},
        {"ns_prefix_undeclared_empty", {true, "an empty binding puts names through it in no namespace"}},
        {"ns_xml_rebound", {true, "the prefix xml is not protected"}},
        {"text_close_bracket_sequence", {true, "]]> in character data is taken as it stands"}},
    };
    return differences;
}

TEST(XmlAgainstElementTree, TreesAgreeAndEveryDisagreementIsStated) {
    const std::filesystem::path folder = TestDataPath("xlsx/xml/cases");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The reference trees lie in the same folder, so only the .xml files name cases. The set
        // also puts them in a fixed order, which directory iteration does not promise.
        if (entry.path().extension() == ".xml") names.insert(entry.path().stem().string());
    }
    ASSERT_GE(names.size(), 100u) << folder;
    size_t compared = 0;
    size_t refusedByBoth = 0;
    std::set<std::string> differing;
    for (const std::string& name : names) {
        const std::string bytes = ReadFileBytes(folder / (name + ".xml"));
        const std::string reference = ReadFileBytes(folder / (name + ".etree"));
        // An empty reference lacks the refusal prefix and would pass for a document ElementTree
        // accepts.
        ASSERT_FALSE(reference.empty()) << name;
        const std::string tree = ParseToDump(bytes);
        const bool readerAccepts = !IsRefusal(tree);
        const bool etreeAccepts = !IsRefusal(reference);
        if (readerAccepts && etreeAccepts) {
            // A tree too large to store cannot be compared.
            ASSERT_FALSE(reference.starts_with("accepted")) << name << ": no stored tree to compare with";
            EXPECT_EQ(tree, reference) << name;
            ++compared;
        } else if (readerAccepts != etreeAccepts) {
            // Unlisted names go in as well, which does no harm: the closing loop looks up listed
            // names only.
            differing.insert(name);
            const auto stated = Differences().find(name);
            if (stated == Differences().end()) {
                ADD_FAILURE() << name << ": only " << (readerAccepts ? "the reader" : "ElementTree")
                              << " accepts it\n  reader: " << tree.substr(0, 200)
                              << "\n  etree:  " << reference.substr(0, 200);
            } else {
                // Being listed is not enough, the side must match too: depth_64 is listed with
                // false, so it fails here if the reader alone comes to accept it.
                EXPECT_EQ(stated->second.readerAccepts, readerAccepts) << name;
            }
        } else {
            // Only the fact of refusal counts here; the two messages are not compared.
            ++refusedByBoth;
        }
    }
    // Every stated difference is still one.
    for (const auto& [name, difference] : Differences()) {
        EXPECT_TRUE(differing.count(name))
            << name << " is listed as a difference (" << difference.reason << ") but both sides agree on it";
    }
    // With at least 100 cases and the 19 listed differences, 81 or more fall to these two
    // counters. The floors keep either kind from dwindling unnoticed, as when a reader that
    // refuses too much is matched by new table entries.
    EXPECT_GE(compared, 35u);
    EXPECT_GE(refusedByBoth, 30u);
}

}  // namespace
