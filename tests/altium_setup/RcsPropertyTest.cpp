// Random profile texts written from the grammar, with the generator's own
// record offsets as the reference: reading finds exactly the records written,
// and install and removal keep every byte outside their edits.

#include <gtest/gtest.h>

#include <random>

#include "setup/altium/RcsRegistration.h"

namespace rcs_property_test {

using namespace altium_registration;

// Spelled with backslashes and capitals, while PropertySpec gives the same path in lower case with
// forward slashes. Removal therefore finds the command only if both sides are normalised before
// comparing.
const char* const kBridgeParams = "ProjectName=C:\\Mivra\\Export.PrjScr|ProcName=AltiumOdbExport.pas>RunAltiumLonVex";

// The range is half open: start is the offset of the kind keyword and end is one past the closing
// End, so blanks around a record never belong to it.
struct Written {
    std::string kind;
    std::string id;
    size_t start = 0;
    size_t end = 0;
};

// Writes one random text; remembers every record in document order, the
// byte ranges of the bridge records and where a top-level custom tree ends.
class RcsWriter {
public:
    // The seed is the only source of randomness, so two writers with the same seed produce the
    // same text and ranges. The install part of the test depends on that.
    explicit RcsWriter(unsigned seed) : rng_(seed) {}

    // Call it once per writer, since text and records accumulate. The loop makes count + 1 rounds
    // so that the bridge command or the custom tree can also come last; with count 0 they are the
    // only records possible.
    std::string Write() {
        if (Chance(4)) text_ += "\xEF\xBB\xBF";
        // Must be drawn before any record is written, because Record consults it when choosing
        // children. Bridge links may thus appear in the text before the command they refer to.
        bridge_ = Chance(2);
        const int count = Pick(0, 6);
        const int bridgeAt = Pick(0, count);
        const int customAt = Chance(2) ? Pick(0, count) : -1;
        Space(0);
        for (int i = 0; i <= count; ++i) {
            if (i == bridgeAt && bridge_) Owned(Record("PL", "BC0", 1, true));
            if (i == customAt) Record("Tree", "PCBCustom", 1, false, true);
            if (i < count) Record(RandomKind(), NewId(), 1, false);
        }
        return text_;
    }

    // A record is entered before its children, giving document order. Ranges in owned are added
    // only once their extent is settled, so they can be out of order.
    std::vector<Written> records;
    std::vector<std::pair<size_t, size_t>> owned;
    size_t customEndKeyword = std::string::npos;

private:
    bool Chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(rng_) == 1; }
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    // The N prefix keeps generated identifiers apart from BC0 and PCBCustom, and the counter keeps
    // them apart from each other.
    std::string NewId() { return "N" + std::to_string(nextId_++); }
    std::string RandomKind() {
        static const char* const kinds[] = {"Tree", "PL", "Link", "Insertion", "Deletion", "Separator"};
        return kinds[Pick(0, 5)];
    }

    void Space(int least) {
        static const char spaces[] = {' ', '\t', '\r', '\n'};
        const int count = Pick(least, 3);
        for (int i = 0; i < count; ++i) text_ += spaces[Pick(0, 3)];
    }

    void Owned(size_t index) { owned.emplace_back(records[index].start, records[index].end); }

    void Value(const std::string& value) {
        // An unquoted value must not be empty or hold a blank, a quote or an equals sign, as it
        // would then not read back as one value. Even values that qualify are quoted two times in
        // three.
        if (!value.empty() && Chance(3) && value.find_first_of(" \t\r\n='") == std::string::npos) {
            text_ += value;
            return;
        }
        text_ += QuoteRcsValue(value);
    }

    std::string RandomValue() {
        std::string value;
        const int length = Pick(0, 8);
        // NUL is left out, but quotes, line breaks and bytes above 127 all occur, which exercises
        // the quoting.
        for (int i = 0; i < length; ++i) value += static_cast<char>(Pick(1, 255));
        return value;
    }

    void Attribute(const std::string& name, const std::string& value) {
        text_ += name;
        Space(0);
        text_ += '=';
        Space(0);
        Value(value);
        // At least one blank must follow, or the next attribute name or End would run into an
        // unquoted value.
        Space(1);
    }

    // Returns the record's index in records; ownedByBridge marks a bridge
    // command (whose links follow it elsewhere as owned records).
    size_t Record(const std::string& kind, const std::string& id, int depth, bool bridgeCommand, bool custom = false) {
        // An index is kept instead of a reference because the recursive calls below grow the
        // vector and may move its elements.
        const size_t index = records.size();
        records.push_back({kind, id, text_.size(), 0});
        text_ += kind;
        Space(1);
        text_ += id;
        Space(1);
        std::vector<std::string> names = {"Caption", "Image", "Description", "TopLevel", "X", "Y"};
        // Names are taken off the end of the shuffled list, so no attribute occurs twice in one
        // record.
        std::shuffle(names.begin(), names.end(), rng_);
        if (bridgeCommand) {
            Attribute("Command", "ScriptingSystem:RunScript");
            Attribute("Params", kBridgeParams);
        }
        // The leading R ensures that a random link can never refer to BC0 and be taken for a
        // bridge link.
        if (kind == "Link") Attribute("PLID", "R" + RandomValue());
        for (int i = Pick(0, 3); i > 0; --i) {
            Attribute(names.back(), RandomValue());
            names.pop_back();
        }
        // Only these two kinds get children, and the depth limit ends the recursion: a record at
        // depth 5 has none.
        if ((kind == "Tree" || kind == "Insertion") && depth < 5) {
            bool allBridgeLinks = true;
            std::vector<size_t> bridgeLinks;
            const int children = Pick(0, 3);
            for (int i = 0; i < children; ++i) {
                if (bridge_ && Chance(3)) {
                    bridgeLinks.push_back(BridgeLink());
                } else {
                    allBridgeLinks = false;
                    Record(RandomKind(), NewId(), depth + 1, false);
                }
            }
            // An insertion holding nothing but bridge links goes as a whole, so its links are
            // cleared to avoid overlapping ranges. With one foreign child only the links go; an
            // empty insertion stays, and so does a tree in any case.
            if (kind == "Insertion" && children > 0 && allBridgeLinks) {
                bridgeLinks.clear();
                // Set after the children are written, so no nested Record can consume the flag.
                // The range itself must wait until this record's end is known.
                ownedInsertion_ = true;
            }
            for (size_t link : bridgeLinks) Owned(link);
        }
        if (custom && depth == 1) customEndKeyword = text_.size();
        text_ += "End";
        // Taken before the trailing blanks are written, since removal leaves those in the text.
        records[index].end = text_.size();
        Space(1);
        if (ownedInsertion_) {
            ownedInsertion_ = false;
            Owned(index);
        }
        return index;
    }

    // Does not mark the link as owned; Record decides that once it knows whether the enclosing
    // insertion goes too.
    size_t BridgeLink() {
        const size_t index = records.size();
        records.push_back({"Link", NewId(), text_.size(), 0});
        text_ += "Link " + records[index].id + " PLID='BC0' End";
        records[index].end = text_.size();
        Space(1);
        return index;
    }

    std::mt19937 rng_;
    std::string text_;
    bool bridge_ = false;
    bool ownedInsertion_ = false;
    int nextId_ = 0;
};

Spec PropertySpec() {
    return {"c:/mivra/export.prjscr", "C:\\i.png", "Export", "PCBStandard", "PCB:Zoom"};
}

// Ranges must not overlap; they are taken by value because they are sorted here. Cutting {1,3} and
// {4,5} from "abcdef" gives "adf".
std::string WithoutRanges(const std::string& text, std::vector<std::pair<size_t, size_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::string out;
    size_t at = 0;
    for (const auto& [start, end] : ranges) {
        out += text.substr(at, start - at);
        at = end;
    }
    return out + text.substr(at);
}

TEST(RcsProperty, RandomTextsReadAsWrittenAndEditsKeepEveryOtherByte) {
    // Fixed seeds make a failure repeatable, and the trace names the seed to run again.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RcsWriter writer(seed);
        const std::string text = writer.Write();

        Rcs rcs;
        std::string error;
        ASSERT_TRUE(TokenizeRcs(text, rcs, error, true)) << error;
        std::vector<Written> read;
        // The walk has to visit a parent before its children, since the comparison below pairs
        // records by position.
        WalkNodes(rcs.nodes, [&](const Node& node) { read.push_back({node.kind, node.id, node.start, node.end}); });
        // Stops the test on a mismatch, because the loop would otherwise index past the shorter
        // list.
        ASSERT_EQ(read.size(), writer.records.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].kind, writer.records[i].kind);
            EXPECT_EQ(read[i].id, writer.records[i].id);
            EXPECT_EQ(read[i].start, writer.records[i].start);
            EXPECT_EQ(read[i].end, writer.records[i].end);
        }

        // Removal takes out exactly the bridge records' bytes.
        std::string removed;
        ASSERT_TRUE(EditRcs(text, PropertySpec(), false, removed, error)) << error;
        ASSERT_EQ(removed, WithoutRanges(text, writer.owned));

        // Install into a text without the bridge: one block before the custom
        // tree's End (when there is one), the rest appended.
        RcsWriter clean(seed);
        const std::string cleanText = clean.Write();
        const std::string base = WithoutRanges(cleanText, clean.owned);
        Rcs baseRcs;
        ASSERT_TRUE(TokenizeRcs(base, baseRcs, error, true)) << error;
        size_t insertAt = std::string::npos;
        // Searching the top level is enough: the writer makes at most one PCBCustom, always at
        // depth 1.
        for (const Node& node : baseRcs.nodes)
            if (node.id == "PCBCustom") insertAt = node.endKeyword;
        std::string installed;
        ASSERT_TRUE(EditRcs(base, PropertySpec(), true, installed, error)) << error;
        // A single CRLF anywhere selects CRLF, as does a text with no line break at all; LF needs
        // a text with lone LFs only. Line breaks inside quoted values count as well.
        const std::string eol =
            base.find('\n') == std::string::npos || base.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        const std::string block = eol + "    Link AltiumLonVexCommandLink PLID='PLAltiumLonVex' End" + eol;
        if (insertAt != std::string::npos) {
            ASSERT_EQ(installed.substr(0, insertAt), base.substr(0, insertAt));
            ASSERT_EQ(installed.substr(insertAt, block.size()), block);
            ASSERT_EQ(installed.substr(insertAt + block.size(), base.size() - insertAt), base.substr(insertAt));
        } else {
            ASSERT_EQ(installed.substr(0, base.size()), base);
        }
        EXPECT_TRUE(ValidateRcs(installed, PropertySpec(), true, error)) << error;

        // Removing the installed registration keeps every byte of the base.
        std::string again;
        ASSERT_TRUE(EditRcs(installed, PropertySpec(), false, again, error)) << error;
        // What follows the kept part is compared only as far as the base reaches, so line ends
        // left over from the appended records are not checked.
        const size_t keep = insertAt == std::string::npos ? base.size() : insertAt;
        ASSERT_EQ(again.substr(0, keep), base.substr(0, keep));
        if (insertAt != std::string::npos) {
            // Only the link from its keyword to End is cut, so the inserted line end, four blanks
            // and second line end remain: 8 bytes with CRLF. The base resumes right after them.
            const std::string left = eol + "    " + eol;
            ASSERT_EQ(again.substr(insertAt, left.size()), left);
            ASSERT_EQ(again.substr(insertAt + left.size(), base.size() - insertAt), base.substr(insertAt));
        }
    }
}

}  // namespace rcs_property_test
