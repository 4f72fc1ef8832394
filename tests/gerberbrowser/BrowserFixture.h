#pragma once
// A browser session over a copy of a fixture folder, with helpers that
// click files and name roles as the tests read them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/gerberbrowser/GerberBrowserSession.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// Counts the drill format dialogs and answers them with the automatic import.
struct RecordingEvents : BrowserLayerEvents {
    int drillDialogs = 0;
    int missingApertureDialogs = 0;
    std::string completedPath;
    std::unique_ptr<TDrill> ChooseDrillFormat(const std::string& path, const LayerExtents& extents,
                                              const TDrill* existing, bool running, int mirror) override {
        ++drillDialogs;
        return BrowserLayerEvents::ChooseDrillFormat(path, extents, existing, running, mirror);
    }
    std::optional<std::string> CompleteMissingApertures(const std::string&, Rs274dSettings&, const std::string&,
                                                        const std::vector<int>&) override {
        ++missingApertureDialogs;
        return completedPath;
    }
};

class BrowserFixture : public ::testing::Test {
protected:
    // Copies tests/data/gerberbrowser/<name> into the private folder and lists it.
    void ListFixture(const std::string& name) {
        folder = environment.root() / name;
        std::filesystem::copy(TestDataPath("gerberbrowser/" + name), folder,
                              std::filesystem::copy_options::recursive);
        session.ListFolder(folder.string());
    }
    // Clicks the file of that name; its layer-list index (-1 when it did not load).
    int Click(const std::string& name) {
        const FolderListing& files = session.Files();
        for (int i = 0; i < files.Count(); ++i)
            if (files.Entry(i).name == name) {
                session.selectedEntry = i;
                session.SelectFileEntry(false);
                return session.selectedLayer;
            }
        ADD_FAILURE() << "no file " << name;
        return -1;
    }
    int IndexOf(const std::string& name) const {
        const BrowserLayerTable& table = session.Layers();
        for (int i = 0; i < table.Count(); ++i)
            if (std::filesystem::path(table.EntryPath(i)).filename() == name) return i;
        return -1;
    }
    BrowserLayerTable& Table() { return session.Layers(); }
    LayerRoleState& Roles() { return session.Layers().roles; }

    TestEnvironment environment;
    RecordingEvents events;
    GerberBrowserSession session{events};
    std::filesystem::path folder;
};

}  // namespace mivra::test
