// protel-pnp's pick-and-place list in the window "Pick & Place": the
// counters against what the test counts in the CSV itself, and a click at
// each top component's place selecting exactly that designator, with the
// view turned by 0 and by 90 degrees.  Skipped without the corpus.

#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <fstream>
#include <map>
#include <set>

#include "tests/pnp_qt/PnpWindowFixture.h"

namespace pnp_window_test {
namespace {

struct CsvRow {
    std::string designator, footprint, comment, layer;
};

// The quoted fields of each row after the header ("Designator",
// "Footprint", ..., "Layer" 9th, "Comment" 11th).
std::vector<CsvRow> ReadProtelRows(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<CsvRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        for (size_t at = 0; (at = line.find('"', at)) != std::string::npos;) {
            const size_t end = line.find('"', at + 1);
            if (end == std::string::npos) break;
            fields.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        if (fields.size() == 11) rows.push_back({fields[0], fields[1], fields[10], fields[8]});
    }
    return rows;
}

TEST_F(PnpWindowTest, ProtelListCountsAndSelectsEachTopComponent) {
    const auto csv = mivra::test::CorpusPath("gerbv/example/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv");
    if (!csv) GTEST_SKIP() << "corpus absent";
    // The list alone: where it lies over its copper is the layer import's
    // and the drawing's concern (tested with them); reading the copper
    // layer takes seconds here and the window reads only the lists.
    CNCObj* item = AddListFile(csv->string());
    ASSERT_TRUE(item);
    NumberLists();

    const std::vector<CsvRow> rows = ReadProtelRows(csv->string());
    std::set<std::pair<std::string, std::string>> pairs;
    std::map<std::string, int> designators;
    int top = 0;
    for (const CsvRow& r : rows) {
        if (r.layer != "T") continue;
        ++top;
        pairs.insert({r.footprint, r.comment});
        ++designators[r.designator];
    }
    ASSERT_GT(top, 50);
    TFormFilterPNP* w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->TntLabelU1->text().toStdString(), "Unique: " + std::to_string(pairs.size()));
    EXPECT_EQ(w->TntLabelU2->text().toStdString(), "ID: " + std::to_string(top));

    // A view of 2 x 2 pixels: every selection off its middle pixel scrolls,
    // so the scroll shows where the window found the component on screen.
    host->size = QSize(2, 2);
    std::map<std::string, std::pair<int, int>> unturned;
    for (int rotation : {0, 1}) {
        ScreenRotation = rotation;
        ScreenRotationHeight = rotation ? 600 : 0;
        ScreenRotationWidth = rotation ? 800 : 0;
        int checked = 0;
        for (const CsvRow& r : rows) {
            // Designators that occur twice cannot name one component.
            if (r.layer != "T" || designators[r.designator] != 1) continue;
            const BoardPointResult p = BoardPointOf(item, r.designator.c_str());
            host->scrolls.clear();
            ASSERT_TRUE(w->FindComponentAt(false, p.x, p.y)) << r.designator;
            const QListWidgetItem* current = w->ListBoxDesignator->currentItem();
            ASSERT_TRUE(current) << r.designator;
            const std::string entry = current->text().toStdString();
            const std::vector<std::string> selected = Entries(w, true);
            // Components sharing a place answer with the first of them.
            if (entry.substr(0, entry.find(" {")) != r.designator) continue;
            EXPECT_EQ(selected, std::vector<std::string>{entry}) << r.designator;
            if (host->scrolls.empty()) continue;
            const std::pair<int, int> at = {host->scrolls.back().first + 1, host->scrolls.back().second + 1};
            if (rotation == 0) {
                unturned[r.designator] = at;
            } else if (unturned.count(r.designator)) {
                const CanvasPoint turned =
                    ViewRotatePoint({unturned[r.designator].first, unturned[r.designator].second});
                EXPECT_EQ(at, std::make_pair(turned.x, turned.y)) << r.designator;
            }
            ++checked;
        }
        EXPECT_GT(checked, 50) << "rotation " << rotation;
    }
}

}  // namespace
}  // namespace pnp_window_test
