#pragma once
// What the project tests share: a private program folder (and so data and
// work folders), an empty object table before and after each test, and a
// small job: a copper item of the small board fixture, its clone, and a
// group holding a second, rotated copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/DataFolders.h"
#include "app/core/PathParts.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/support/TestEnvironment.h"

namespace project_test {

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseProgramFolder(env.root() / "program");
        ClearObjectTable();
        UndoRestoreActive = false;
    }
    void TearDown() override {
        FreeObjectTable();
        UndoRestoreActive = false;
        ResetDataFoldersForTesting();
        SetProgramFolderForTesting("");
    }
    // The program's folder: its data and work folders lie in it.
    static void UseProgramFolder(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        ResetDataFoldersForTesting();
    }
    static std::string SmallBoard() { return mivra::test::TestDataPath("joblayer/small-board.gbr").string(); }

    // Copper at (2500, 1500), its clone at (300, 4000), and a group with a
    // rotated copy at (700.25, 900.5).
    static void MakeJob() {
        LoadGeneration.fetch_add(1);
        auto* copper = new CNCObj;
        ASSERT_TRUE(AddObjectToTable(copper));
        ASSERT_TRUE(copper->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper))
            << copper->Layer()->LoadFailure;
        copper->SetPosition(false, 1500, 2500);
        CNCObj* clone = CloneObject(copper);
        ASSERT_NE(clone, nullptr);
        clone->SetPosition(false, 4000, 300);
        auto* grouped = new CNCObj;
        ASSERT_TRUE(AddObjectToTable(grouped));
        ASSERT_TRUE(grouped->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
        grouped->SetPosition(false, 900.5, 700.25);
        grouped->RotateAbout(100, 200, 0.3);
        auto* group = new CNCObjGroup(0);
        group->AddObject(grouped);
    }

    mivra::test::TestEnvironment env;
};

}  // namespace project_test
