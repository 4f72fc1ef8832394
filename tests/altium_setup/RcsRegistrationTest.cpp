// The registration in a profile text: what is written, that every byte
// outside the edit is kept, what validates in which direction, and the
// toolbar anchor check on a default resource text.

#include <gtest/gtest.h>

#include "setup/altium/RcsRegistration.h"

namespace rcs_registration_test {

using namespace altium_registration;

// The project path ends up in Params, the image and the text in the command's Image and
// Description, and the last two fields in the insertion's TargetID and RefID0. RegistrationLines
// repeats these values literally, so change both together.
Spec DefaultSpec() {
    return {"C:\\Mivra\\Altium\\AltiumOdbExport.PrjScr", "C:\\Mivra\\Altium\\odbpp.png", "Export ODB++ to Mivra",
            "PCBStandard", "PCB:Zoom"};
}

std::string Install(const std::string& input, const Spec& spec = DefaultSpec()) {
    std::string output, error;
    EXPECT_TRUE(EditRcs(input, spec, true, output, error)) << error;
    return output;
}

std::string Remove(const std::string& input, const Spec& spec = DefaultSpec()) {
    std::string output, error;
    EXPECT_TRUE(EditRcs(input, spec, false, output, error)) << error;
    return output;
}

// Drops the message; tests that care about the reason for a refusal call EditRcs directly.
bool Valid(const std::string& text, bool install, const Spec& spec = DefaultSpec()) {
    std::string error;
    return ValidateRcs(text, spec, install, error);
}

// Includes the surrounding quotes, so it can be pasted directly after "Params=".
const char* const kParams =
    "'ProjectName=C:\\Mivra\\Altium\\AltiumOdbExport.PrjScr"
    "|ProcName=AltiumOdbExport.pas>RunAltiumLonVex'";

// The exact text an install writes for DefaultSpec when the profile has no custom tree: a new
// PCBCustom tree, the command, and the toolbar insertion. The order of attributes and the
// indentation are part of the expectation.
std::string RegistrationLines(const std::string& eol) {
    return std::string("Tree PCBCustom Caption='[Custom]' TopLevel='True'") + eol +
           "    Link AltiumLonVexCommandLink PLID='PLAltiumLonVex' End" + eol + "End" + eol +
           "PL PLAltiumLonVex Command='ScriptingSystem:RunScript' Params=" + kParams +
           " Caption='Lonvex' Image='C:\\Mivra\\Altium\\odbpp.png' Description='Export ODB++ to Mivra'"
           " DefaultChecked=0 End" +
           eol + "Insertion AltiumLonVexToolbar TargetID='PCBStandard' RefID0='PCB:Zoom'" + eol +
           "    Link AltiumLonVexToolbarLink PLID='PLAltiumLonVex' End" + eol + "End" + eol;
}

TEST(RcsRegistration, InstallIntoEmptyProfileWritesTheSevenLinesAndReinstallKeepsEveryByte) {
    const std::string installed = Install("");
    EXPECT_EQ(installed, RegistrationLines("\r\n"));
    EXPECT_TRUE(Valid(installed, true));
    EXPECT_EQ(Install(installed), installed);
    const std::string removed = Remove(installed);
    // The two directions ask opposite things: what removal leaves behind must pass as removed and
    // must fail as installed.
    EXPECT_TRUE(Valid(removed, false));
    EXPECT_FALSE(Valid(removed, true));
}

TEST(RcsRegistration, LineEndsFollowTheProfile) {
    // A last line without a line break is closed first, so the new tree starts on a line of its
    // own. With no line break to follow, CRLF is used.
    EXPECT_EQ(Install("Tree A End"), "Tree A End\r\n" + RegistrationLines("\r\n"));
    EXPECT_EQ(Install("Tree A End\n"), "Tree A End\n" + RegistrationLines("\n"));
    // One CRLF is enough to choose CRLF even though the first line ends in LF, and the existing LF
    // is not converted.
    EXPECT_EQ(Install("Tree A End\nTree B End\r\n"), "Tree A End\nTree B End\r\n" + RegistrationLines("\r\n"));
}

// Install into a profile with a custom tree: the output is the input with
// one block inserted before the tree's End and one appended; the bytes before
// and after the inserted block are the input's.
TEST(RcsRegistration, EditKeepsEveryByteOutsideTheEditedBlocks) {
    // The byte order mark, tab, runs of blanks and doubled quote would be lost or altered if the
    // output were written anew from the parsed tree instead of edited in place.
    const std::string input =
        "\xEF\xBB\xBFTree PCBCustom Caption='[Custom]'\r\n"
        "\t Link Mine PLID='X'   End\r\n"
        "End\r\n"
        "PL X Command='Y'  Params='a''b'  End  \r\n";
    // Finds the End of the tree itself, since the link's End is followed by another End and not by
    // PL.
    const size_t insertAt = input.find("End\r\nPL");
    const std::string output = Install(input);
    const std::string block = "\r\n    Link AltiumLonVexCommandLink PLID='PLAltiumLonVex' End\r\n";
    ASSERT_EQ(output.compare(0, insertAt, input, 0, insertAt), 0);
    ASSERT_EQ(output.substr(insertAt, block.size()), block);
    ASSERT_EQ(output.compare(insertAt + block.size(), input.size() - insertAt, input, insertAt), 0);
    // The input already ends in a line break, so the command must start right here with no extra
    // line end before it.
    const std::string appended = output.substr(input.size() + block.size());
    EXPECT_EQ(appended.rfind("PL PLAltiumLonVex ", 0), 0u) << appended;
    EXPECT_TRUE(Valid(output, true));

    // Removal takes out the records from keyword to End only: the
    // indentation and line ends around them stay.
    EXPECT_EQ(Remove(output), input.substr(0, insertAt) + "\r\n    \r\n" + input.substr(insertAt) + "\r\n\r\n");
}

// Parse, edit, parse again: the tree of the output is the input's tree with
// the new records added and nothing else changed.
TEST(RcsRegistration, ParseEditParseGivesTheSameTreePlusTheEdit) {
    const std::string input =
        "Tree PCBCustom\n  Link A PLID='P1' End\nEnd\nTree PCBStandard\n  Link PCB:Zoom PLID='Z' End\nEnd\n";
    const std::string output = Install(input);
    Rcs before, after;
    std::string error;
    ASSERT_TRUE(TokenizeRcs(input, before, error, true));
    ASSERT_TRUE(TokenizeRcs(output, after, error, true));
    // The command and the insertion are new at the top level; the command link goes into the
    // existing PCBCustom tree and so does not add to this count.
    ASSERT_EQ(after.nodes.size(), before.nodes.size() + 2);
    // Comparing start is valid only for records ahead of the inserted link. PCBStandard comes
    // after it and has moved by the block's length, so its fields are compared one by one below
    // without the offset.
    auto same = [](const Node& a, const Node& b) {
        return a.kind == b.kind && a.id == b.id && a.attributes == b.attributes && a.start == b.start;
    };
    const Node& custom = after.nodes[0];
    ASSERT_EQ(custom.children.size(), 2u);
    EXPECT_TRUE(same(custom.children[0], before.nodes[0].children[0]));
    EXPECT_EQ(custom.children[1].id, "AltiumLonVexCommandLink");
    EXPECT_EQ(after.nodes[1].kind, "Tree");
    EXPECT_EQ(after.nodes[1].id, "PCBStandard");
    EXPECT_EQ(after.nodes[1].attributes, before.nodes[1].attributes);
    EXPECT_EQ(after.nodes[2].kind, "PL");
    EXPECT_EQ(after.nodes[3].kind, "Insertion");
    EXPECT_EQ(NodeAttribute(after.nodes[3], "TargetID"), "PCBStandard");
}

TEST(RcsRegistration, ChangedImageRewritesTheRegistrationWithTheSameCommandIdentifier) {
    Spec moved = DefaultSpec();
    moved.image = "D:\\new.png";
    // The foreign command is placed after the registration, so the rewrite has to take out records
    // from the middle of the text and keep what follows.
    const std::string installed = Install(Install("Tree A End\n") + "PL Other Command='x' End\n");
    const std::string output = Install(installed, moved);
    EXPECT_NE(output.find("Image='D:\\new.png'"), std::string::npos);
    EXPECT_EQ(output.find("odbpp.png"), std::string::npos);
    // The blank after the identifier matters: it rules out PLAltiumLonVex_1, which would appear if
    // the old registration's own identifiers still counted as taken.
    EXPECT_NE(output.find("PL PLAltiumLonVex "), std::string::npos);
    EXPECT_NE(output.find("PL Other Command='x' End"), std::string::npos);
}

TEST(RcsRegistration, TakenIdentifiersGetTheFirstFreeSuffix) {
    // Only the toolbar name is taken by a record of its own. The other two occur merely as
    // references, in a PLID and a DeleteID, and must count as taken too, or the foreign link and
    // deletion would suddenly apply to the new records.
    const std::string output = Install(
        "Tree AltiumLonVexToolbar End\nLink Q PLID='PLAltiumLonVex' End\nDeletion D DeleteID='AltiumLonVexCommandLink' "
        "End\n");
    EXPECT_NE(output.find("PL PLAltiumLonVex_1 "), std::string::npos);
    EXPECT_NE(output.find("Link AltiumLonVexCommandLink_1 PLID='PLAltiumLonVex_1'"), std::string::npos);
    EXPECT_NE(output.find("Insertion AltiumLonVexToolbar_1 "), std::string::npos);
    // With A and A_1 taken the next candidate is A_2, while a free name comes back without a
    // suffix.
    std::set<std::string> used{"A", "A_1"};
    EXPECT_EQ(UniqueId(used, "A"), "A_2");
    EXPECT_EQ(UniqueId(used, "B"), "B");
}

TEST(RcsRegistration, TwoBridgeCommandsAreBothRemovedAndOneWrittenAnew) {
    // Neither identifier is the one an install would choose, so the commands are recognised by
    // Command and Params alone, regardless of case and slash direction.
    const std::string twice = std::string("PL C1 Command='scriptingsystem:RUNSCRIPT' Params=") + kParams +
                              " End\nPL C2 Command='ScriptingSystem:RunScript' "
                              "Params='projectname=c:/mivra/altium/"
                              "altiumodbexport.prjscr|procname=altiumodbexport.pas>runaltiumlonvex' End\n";
    EXPECT_FALSE(Valid(twice, false));
    const std::string output = Install(twice);
    EXPECT_EQ(output.find("PL C1"), std::string::npos);
    EXPECT_EQ(output.find("PL C2"), std::string::npos);
    EXPECT_NE(output.find("PL PLAltiumLonVex "), std::string::npos);
}

// Identifiers are unique in a profile, so a custom tree nested in another
// tree cannot be joined by a top-level one: such a profile is refused, not
// written with a second PCBCustom.
TEST(RcsRegistration, NestedCustomTreeIsNotUsedAndTheInstallIsRefused) {
    std::string output, error;
    // The input holds PCBCustom only once; the duplicate in the message comes from the top-level
    // tree the install would add.
    EXPECT_FALSE(EditRcs("Tree Outer\nTree PCBCustom End\nEnd\n", DefaultSpec(), true, output, error));
    EXPECT_EQ(error, "Duplicate/invalid RCS identifier.");
}

TEST(RcsRegistration, ForeignRecordsSurviveInstallAndRemoval) {
    // Runs the same procedure from another project, so a matching ProcName alone must not make a
    // command the bridge's.
    const std::string other =
        "PL Keep Command='ScriptingSystem:RunScript' "
        "Params='ProjectName=C:\\Other.PrjScr|ProcName=AltiumOdbExport.pas>RunAltiumLonVex' End\n";
    const std::string installed = Install(other);
    EXPECT_EQ(installed.rfind(other, 0), 0u);
    // Only the start is compared, because removal leaves some text behind, such as the line ends
    // around its records. With nothing to remove, as in the next check, the output is identical.
    EXPECT_EQ(Remove(installed).rfind(other, 0), 0u);
    EXPECT_EQ(Remove(other), other);
}

TEST(RcsRegistration, DeletionHidingTheToolbarLinkIsRemovedAndInvalidatesInstall) {
    const std::string installed = Install("");
    // The registration's own records are all intact here; the added deletion alone makes the
    // install invalid, because it names the toolbar link.
    const std::string hidden =
        installed + "Deletion Hide DeleteID='AltiumLonVexToolbarLink' TargetID='PCBStandard' End\r\n";
    EXPECT_FALSE(Valid(hidden, true));
    const std::string reinstalled = Install(hidden);
    EXPECT_EQ(reinstalled.find("Deletion Hide"), std::string::npos);
    EXPECT_EQ(Remove(hidden).find("Deletion Hide"), std::string::npos);
}

TEST(RcsRegistration, RefusalsAndTheirMessages) {
    Spec unsafe = DefaultSpec();
    std::string output, error;
    // Tried with removal, which shows that the path is checked in both directions. A bar would end
    // the ProjectName part early, since Params uses it to separate its entries.
    for (const char* path : {"", "C:\\a|b", "C:\\a\nb", "C:\\a\rb"}) {
        unsafe.projectPath = path;
        EXPECT_FALSE(EditRcs("", unsafe, false, output, error));
        EXPECT_EQ(error, "Unsafe script project path.");
    }
    // The path is valid again in this copy, so the refusal can only come from the empty anchor
    // item.
    Spec noAnchor = DefaultSpec();
    noAnchor.anchorItem.clear();
    EXPECT_FALSE(EditRcs("", noAnchor, true, output, error));
    EXPECT_EQ(error, "No validated toolbar anchor; manual registration required.");
    EXPECT_FALSE(EditRcs("Tree A End Tree A End", DefaultSpec(), true, output, error));
    EXPECT_EQ(error, "Duplicate/invalid RCS identifier.");
}

TEST(RcsRegistration, InstallValidationCountsEachCondition) {
    const std::string good = Install("");
    const std::string insertion = "Insertion AltiumLonVexToolbar TargetID='PCBStandard' RefID0='PCB:Zoom'";
    // The invalid cases each break one condition: no registration at all, two bridge links in the
    // custom tree, an insertion with the wrong RefID0, and a bridge link in a second insertion. An
    // unrelated nested tree does no harm.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {good, true},
        {"", false},
        {good + "Tree X Tree PCBCustom2 End End\r\n", true},
        {good.substr(0, good.find("End\r\nPL")) + "    Link Second PLID='PLAltiumLonVex' End\r\n" +
             good.substr(good.find("End\r\nPL")),
         false},
        {std::string(good).replace(good.find(insertion), insertion.size(),
                                   "Insertion AltiumLonVexToolbar TargetID='PCBStandard' RefID0='Other'"),
         false},
        {good + "Insertion Elsewhere TargetID='T2' RefID0='I2' Link L2 PLID='PLAltiumLonVex' End End\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Valid(c.text, true), c.valid) << c.text;
    // A nested custom tree still counts its bridge link.
    std::string nested = good;
    // Outer opens before PCBCustom and is closed just ahead of the command, so the custom tree
    // becomes its child. Validation accepts this layout although an install that needs to add its
    // own custom tree refuses it.
    nested.insert(0, "Tree Outer\r\n");
    nested.insert(nested.find("PL PLAltiumLonVex"), "End\r\n");
    EXPECT_TRUE(Valid(nested, true)) << nested;
}

TEST(RcsRegistration, HasAnchorNeedsALineStartTreeWithExactlyOneItem) {
    // Attributes may follow the tree's name, and its End may be the last bytes of the text. The
    // indented tree fails because it does not begin its line; the last case fails because the only
    // End closes the link and leaves the tree open.
    const struct {
        std::string text;
        bool found;
    } cases[] = {
        {"Tree PCBStandard Caption='x'\n  Link PCB:Zoom PLID='a' End\nEnd\n", true},
        {"Tree A End\nTree PCBStandard \n  Link PCB:Zoom PLID='a' End\nEnd", true},
        {"  Tree PCBStandard \n  Link PCB:Zoom PLID='a' End\nEnd\n", false},
        {"Tree PCBStandard \n  Link PCB:Zoom End\n  Link PCB:Zoom End\nEnd\n", false},
        {"Tree PCBStandard \n  Link Other End\nEnd\n", false},
        {"Tree PCBStandard \n  Link PCB:Zoom End", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasAnchor(c.text, "PCBStandard", "PCB:Zoom"), c.found) << c.text;
}

}  // namespace rcs_registration_test
