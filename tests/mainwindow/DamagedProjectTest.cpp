// Damaged project files in the main window.  A project of a real board (a
// KiCad board's copper of both sides, outline and drill file, two items
// grouped and one cloned, with tool sizes, settings and drill tools of its
// own) is cut short and has single bits flipped, and each variant is opened
// or imported, through the menu commands, over another job.  Every variant
// either loads with every item and setting equal to the whole file's, or is
// refused with a message that names the damaged record, and then the job
// that was open stays exactly as it was.

#define QT_NO_KEYWORDS  // the job tool settings have a field named "slots"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/importers/DrillReaders.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "tests/mainwindow/JobDump.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ProjectRecords.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::JobDumpOptions;

// A shown window whose file choices are scripted and whose messages are
// collected; questions are answered No (do not save).
struct DamageWindow : mivra::test::ShownWindow {
    std::vector<std::string> choices, errors;
    JobLayerSettings layerSettings = CurrentJobLayerSettings();
    ProgramSettings programs = WriterGlobals.Programs;

    DamageWindow() {
        ProjectDialogHooks& hooks = ProjectDialogs();
        hooks.chooseFile = [this](QWidget*, const std::string&, bool, const std::string&, const std::string&) {
            if (choices.empty()) return std::string();
            std::string chosen = choices.front();
            choices.erase(choices.begin());
            return chosen;
        };
        hooks.ask = [](QWidget*, const std::string&, const std::string&, bool) { return ProjectDialogHooks::No; };
        hooks.showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
    }
    ~DamageWindow() {
        ResetProjectDialogs();
        SetJobLayerSettings(layerSettings);
        WriterGlobals.Programs = programs;
        ResetToolStores();
    }
    TFormCNC* operator->() { return window.get(); }
    fs::path Path(const char* name) const { return program.folder / name; }

    // The menu command "Open Project ..." or "Import Project ..." with the
    // file chosen; true when it went without a message.
    bool Open(const fs::path& path, bool import) {
        errors.clear();
        choices = {path.string()};
        window->OpenProjectDialog(import);
        return errors.empty();
    }
    // A real board, edited a little, with settings of its own, saved.
    fs::path SaveBoardProject() {
        InstallDrillLayerReaders();  // as the program does at its start
        LayerImportRequest board = mivra::test::KicadBoardImport();
        EXPECT_TRUE(window->ImportLayerFile(board));
        EXPECT_GE(ObjectCount, 4);
        window->DeselectAll(false);
        ObjectTable[0]->selected = ObjectTable[2]->selected = 1;
        window->Groupselectedobjects1Click();
        window->DeselectAll(false);
        ObjectTable[1]->selected = 1;
        window->CloneSelectedobjects1Click();
        SetToolDiameter(GetToolStores().job.slots.tool[0], Length::FromMil(7.5));
        ProgramMainSettings().breakoutTabWorkingIn = 0.031;
        ProgramMainSettings().mro = false;
        ProgramMainSettings().sde = true;
        const fs::path path = Path("board.MVJ");
        EXPECT_TRUE(window->SaveProjectAs(path.string()));
        return path;
    }
    // Another job, with tools of its own, saved.
    fs::path SaveOtherJob() {
        window->NewProject();
        EXPECT_TRUE(window->ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        EXPECT_TRUE(window->ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        window->SelectAll(false);
        window->Groupselectedobjects1Click();
        ProgramMainSettings().mro = true;
        GetToolStores().job.slots.tool[0].Diameter = 0.009;
        char entry[kDrillToolEntrySize] = {};
        const double hole = 0.04;
        std::memcpy(entry + kDrillEntryHoleOffset, &hole, sizeof hole);
        window->ProjectTools().DrillToolList()->Put(entry, 400);
        const fs::path path = Path("other.MVJ");
        EXPECT_TRUE(window->SaveProjectAs(path.string()));
        return path;
    }
    // That job opened again and changed since.
    void ReopenChanged(const fs::path& path) {
        ASSERT_TRUE(Open(path, false)) << errors[0];
        ObjectTable[0]->SetPosition(false, ObjectTable[0]->y + 100, ObjectTable[0]->x + 50);
        window->MarkJobChanged();
    }
    // The very same job: objects, settings and the window's project state.
    std::string Same() {
        const JobDumpOptions same{true, true};
        return mivra::test::DumpItems(same) + mivra::test::DumpGroups(same) +
               mivra::test::DumpSettings(*window, program.folder, true);
    }
    // What a load gives: the items, groups and settings.
    std::string Loaded() {
        const JobDumpOptions loaded{false, false};
        return mivra::test::DumpItems(loaded) + mivra::test::DumpGroups(loaded) +
               mivra::test::DumpSettings(*window, program.folder, false);
    }
};

struct Variant {
    std::string label;
    std::string bytes;
};

// 150 files cut short (at every record boundary, then at random offsets) and
// 150 with one bit flipped at a random place.
std::vector<Variant> MakeVariants(const std::string& whole) {
    std::vector<Variant> variants;
    std::mt19937 random(64);
    std::vector<size_t> cuts;
    size_t start = 0;
    for (const mivra::test::ProjectRecord& record : mivra::test::SplitProjectRecords(whole)) {
        if (start > 0) cuts.push_back(start);
        start += record.bytes.size();
    }
    std::uniform_int_distribution<size_t> offset(0, whole.size() - 1);
    while (cuts.size() < 150) cuts.push_back(offset(random));
    for (size_t cut : cuts)
        variants.push_back(
            {"cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()), whole.substr(0, cut)});
    std::uniform_int_distribution<int> bit(0, 7);
    for (int i = 0; i < 150; ++i) {
        const size_t at = offset(random);
        const int flipped = bit(random);
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << flipped));
        variants.push_back({"bit " + std::to_string(flipped) + " of byte " + std::to_string(at) + " flipped", bytes});
    }
    return variants;
}

TEST(DamagedProject, EveryVariantLoadsWholeOrIsRefusedAndLeavesTheOpenJobAsItWas) {
    DamageWindow w;
    const fs::path project = w.SaveBoardProject();
    const std::string bytes = mivra::test::ReadFileBytes(project);
    const fs::path other = w.SaveOtherJob();
    const auto reopenOther = [&] { w.ReopenChanged(other); };
    // What the whole file gives, opened or imported over that job; made when
    // a variant loads.
    std::string opened, imported;
    const auto whole = [&](bool import) -> const std::string& {
        std::string& loaded = import ? imported : opened;
        if (loaded.empty()) {
            reopenOther();
            EXPECT_TRUE(w.Open(project, import));
            loaded = w.Loaded();
        }
        return loaded;
    };
    reopenOther();
    std::string before = w.Same();

    const fs::path damaged = w.Path("damaged.MVJ");
    int refused = 0, loadedWhole = 0, loadedOtherwise = 0, changedByRefusal = 0;
    const std::vector<Variant> variants = MakeVariants(bytes);
    ASSERT_EQ(variants.size(), 300u);
    for (size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        const bool import = i % 3 == 2;
        const std::string label = v.label + (import ? ", imported" : ", opened");
        mivra::test::WriteFileBytes(damaged, v.bytes);
        if (!w.Open(damaged, import)) {
            ++refused;
            EXPECT_NE(w.errors[0].find(" record"), std::string::npos) << label << ": " << w.errors[0];
            const std::string after = w.Same();
            if (after != before) {
                ++changedByRefusal;
                EXPECT_EQ(after, before) << label;
                reopenOther();
                before = w.Same();
            }
            continue;
        }
        const std::string loaded = w.Loaded();
        if (loaded == whole(import)) {
            ++loadedWhole;
        } else {
            ++loadedOtherwise;
            EXPECT_EQ(loaded, whole(import)) << label;
        }
        reopenOther();
        before = w.Same();
    }
    std::printf(
        "%zu variants: %i refused, %i loaded whole, %i loaded with something missing or changed, "
        "%i refused after changing the job\n",
        variants.size(), refused, loadedWhole, loadedOtherwise, changedByRefusal);
    EXPECT_EQ(loadedOtherwise, 0);
    EXPECT_EQ(changedByRefusal, 0);
}

// Files written before the checksum record carry none, so a damaged record
// inside them is met only while the file loads: a drill table that does not
// decompress (behind the items) and an item behind the tool settings.  The
// load takes back its items, groups and tools, and the job open before (the
// same job, changed since) stays as it was.
TEST(DamagedProject, AnOlderFileThatFailsWhileLoadingLeavesTheOpenJobAsItWas) {
    DamageWindow w;
    const fs::path other = w.SaveOtherJob();
    const std::string older = mivra::test::WithoutProjectChecksum(mivra::test::ReadFileBytes(other));
    ASSERT_FALSE(older.empty());
    std::vector<mivra::test::ProjectRecord> records = mivra::test::SplitProjectRecords(older);
    const auto find = [&](uint32_t id) {
        return std::find_if(records.begin(), records.end(),
                            [id](const mivra::test::ProjectRecord& r) { return r.id == id; });
    };
    ASSERT_NE(find(0x4000000c), records.end());
    ASSERT_NE(find(0x4000000e), records.end());
    std::vector<mivra::test::ProjectRecord> badTable = records;
    std::string& table = badTable[static_cast<size_t>(find(0x4000000c) - records.begin())].bytes;
    table[table.size() - 6] = static_cast<char>(table[table.size() - 6] ^ 0x40);
    std::vector<mivra::test::ProjectRecord> badItem = records;
    badItem.insert(badItem.begin() + (find(0x4000000e) - records.begin()) + 1, mivra::test::UnloadableItemRecord());
    const struct {
        const char* name;
        std::string bytes;
        const char* record;
    } cases[] = {
        {"a drill table that does not decompress", mivra::test::JoinProjectRecords(badTable), "drill table record"},
        {"an item behind the tool settings", mivra::test::JoinProjectRecords(badItem), "item record"}};

    // That job open again, its tools changed since it was saved, so that a
    // load that kept anything of the file shows.
    w.ReopenChanged(other);
    GetToolStores().job.slots.tool[0].Diameter = 0.011;
    ProgramMainSettings().stencilOffsetMil = 3.25;
    char entry[kDrillToolEntrySize] = {};
    w->ProjectTools().DrillToolList()->Put(entry, 700);
    const std::string before = w.Same();
    const fs::path damaged = w.Path("damaged.MVJ");
    for (const auto& c : cases) {
        for (bool import : {false, true}) {
            mivra::test::WriteFileBytes(damaged, c.bytes);
            ASSERT_FALSE(w.Open(damaged, import)) << c.name;
            EXPECT_NE(w.errors[0].find(c.record), std::string::npos) << c.name << ": " << w.errors[0];
            EXPECT_EQ(w.Same(), before) << c.name << (import ? ", imported" : ", opened");
        }
    }
}

}  // namespace
