// The Global Projects plan: which values are project entries, how they are
// renumbered, when the bridge project is added or dropped, and the refusals.

#include <gtest/gtest.h>

#include "setup/altium/GlobalProjects.h"

namespace global_projects_test {

using namespace altium_registration;

// The bridge's own path, passed to every plan below. Tests that spell it with other case or
// slashes still expect it to be recognised as this project.
const std::u16string kProject = u"C:\\Mivra\\Altium\\AltiumOdbExport.PrjScr";

RegistryValue Item(const std::u16string& name, const std::u16string& text) {
    return MakeItemValue(name, text);
}

// A failed plan is reported but does not stop the test, so the caller may go on to compare an
// incomplete list.
std::vector<RegistryValue> Plan(const std::vector<RegistryValue>& values, bool install) {
    std::vector<RegistryValue> out;
    std::string error;
    EXPECT_TRUE(PlanGlobalProjects(values, kProject, install, out, error)) << error;
    return out;
}

// The plan is an install here, and an unexpected success is reported before the message is
// returned.
std::string PlanError(const std::vector<RegistryValue>& values) {
    std::vector<RegistryValue> out;
    std::string error;
    EXPECT_FALSE(PlanGlobalProjects(values, kProject, true, out, error));
    return error;
}

TEST(GlobalProjects, MakeItemValueIsTerminatedLittleEndianText) {
    const RegistryValue value = MakeItemValue(u"Item0", u"A\u00e9");
    EXPECT_EQ(value.type, 1u);
    // Two UTF-16 units and a terminator make 6 bytes: 41 00, e9 00, 00 00. The explicit length is
    // needed because the literal would otherwise end at its first NUL.
    EXPECT_EQ(value.data, std::string("A\0\xe9\0\0\0", 6));
    EXPECT_EQ(ItemText(value), u"A\u00e9");
}

TEST(GlobalProjects, EmptyKeyGetsOneEntryOnInstallAndStaysEmptyOnRemoval) {
    EXPECT_EQ(Plan({}, true), (std::vector<RegistryValue>{Item(u"Item0", kProject)}));
    EXPECT_TRUE(Plan({}, false).empty());
}

TEST(GlobalProjects, EntriesAreRenumberedWithoutGapsInTheirOldOrder) {
    // The list position deliberately disagrees with the numbers: order comes from the index, so A
    // stays 0, B closes the gap from 2 to 1, and an installed bridge project takes 2.
    const std::vector<RegistryValue> values = {Item(u"Item2", u"C:\\B.PrjScr"), Item(u"Item0", u"C:\\A.PrjScr")};
    EXPECT_EQ(Plan(values, true),
              (std::vector<RegistryValue>{Item(u"Item0", u"C:\\A.PrjScr"), Item(u"Item1", u"C:\\B.PrjScr"),
                                          Item(u"Item2", kProject)}));
    EXPECT_EQ(Plan(values, false),
              (std::vector<RegistryValue>{Item(u"Item0", u"C:\\A.PrjScr"), Item(u"Item1", u"C:\\B.PrjScr")}));
}

TEST(GlobalProjects, BridgeEntryIsRecognisedAfterNormalisationAndKeptOnce) {
    const RegistryValue written = Item(u"Item0", u"c:/MIVRA/ALTIUM/altiumodbexport.prjscr");
    const std::vector<RegistryValue> once = {written};
    // The existing spelling is kept rather than rewritten to kProject, so installing again changes
    // nothing.
    EXPECT_TRUE(SameRegistryValues(Plan(once, true), once));
    // Of two bridge entries the one with the lowest index survives, here Item0 although Item3 is
    // listed first. Removal drops both.
    const std::vector<RegistryValue> twice = {Item(u"Item3", kProject), written};
    EXPECT_EQ(Plan(twice, true), once);
    EXPECT_TRUE(Plan(twice, false).empty());
}

TEST(GlobalProjects, ForeignValuesComeFirstUnchanged) {
    // None of these names is "Item" followed by digits alone, so their types and data escape the
    // checks made on ItemN: a bare "Item" of type 7 passes.
    const RegistryValue dword{u"Count", 4, std::string("\5\0\0\0", 4)};
    const RegistryValue defaultValue{u"", 1, std::string("x\0\0\0", 4)};
    const RegistryValue items{u"Items", 3, "raw"};
    const RegistryValue mixed{u"Item1a", 1, std::string("\0\0", 2)};
    const RegistryValue bare{u"Item", 7, ""};
    EXPECT_EQ(Plan({Item(u"Item0", u"C:\\A"), dword, defaultValue, items, mixed, bare}, false),
              (std::vector<RegistryValue>{dword, defaultValue, items, mixed, bare, Item(u"Item0", u"C:\\A")}));
}

TEST(GlobalProjects, RefusedValueListsGiveTheirMessages) {
    // Item1 and Item01 differ as names but both mean index 1. The malformed data are a wrong type,
    // an odd length of 3 bytes, a missing terminator, and a NUL before the last unit.
    const struct {
        std::vector<RegistryValue> values;
        const char* message;
    } cases[] = {
        {{Item(u"Item1", u"a"), Item(u"item1", u"b")}, "Duplicate registry value name."},
        {{Item(u"Item1", u"a"), Item(u"Item01", u"b")}, "Ambiguous numeric ItemN."},
        {{Item(u"Item1000010", u"a")}, "ItemN index too large."},
        {{RegistryValue{u"Item0", 2, std::string("a\0\0\0", 4)}}, "ItemN must be terminated REG_SZ."},
        {{RegistryValue{u"Item0", 1, std::string("a\0\0", 3)}}, "ItemN must be terminated REG_SZ."},
        {{RegistryValue{u"Item0", 1, std::string("a\0", 2)}}, "ItemN must be terminated REG_SZ."},
        {{RegistryValue{u"Item0", 1, std::string("a\0\0\0b\0\0\0", 8)}}, "Embedded NUL in ItemN."},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanError(c.values), c.message);
    unsigned long number = 0;
    // Together with the refusal of Item1000010 above, this fixes the largest accepted index at
    // 1000009. The prefix matches in any case.
    EXPECT_TRUE(ParseItemIndex(u"ITEM1000009", number));
    EXPECT_EQ(number, 1000009u);
    EXPECT_TRUE(ParseItemIndex(u"Item2", number));
    // Two zero bytes are a terminator alone, which is valid empty text.
    EXPECT_EQ(ItemText(RegistryValue{u"Item0", 1, std::string("\0\0", 2)}), u"");
}

TEST(GlobalProjects, SameRegistryValuesIgnoresOrderButNotNameCase) {
    const RegistryValue a = Item(u"Item0", u"a"), b = Item(u"Item1", u"b");
    EXPECT_TRUE(SameRegistryValues({a, b}, {b, a}));
    // Names compare exactly here, so a plan that only changes the case of a name counts as a
    // change.
    EXPECT_FALSE(SameRegistryValues({a, b}, {b, Item(u"item0", u"a")}));
    EXPECT_FALSE(SameRegistryValues({a}, {a, b}));
}

}  // namespace global_projects_test
