#pragma once
// Dialog tests run with a private program folder, which is also the data
// folder (settings file, templates, profiles), fresh main settings, writer
// state and colour map, and the default screen work size (a main window
// made by an earlier test leaves its screen as the provider).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/ColorMap.h"
#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/WindowPlacement.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/TestEnvironment.h"

class DialogTest : public ::testing::Test {
public:
    DialogTest() : folder(env.root() / "program") {
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        Forget();
    }
    ~DialogTest() override {
        SetProgramFolderForTesting("");
        Forget();
    }

    std::filesystem::path Data(const std::string& name) const { return folder / name; }

    std::string Read(const std::string& name) const {
        std::ifstream in(Data(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Data(name), std::ios::binary) << bytes;
    }

    mivra::test::TestEnvironment env;
    std::filesystem::path folder;

private:
    static void Forget() {
        ResetDataFoldersForTesting();
        ResetIniPathForTesting();
        ProgramMainSettings() = MainSettings();
        ResetWriterGlobals();
        ResetColorMap();
        SetScreenWorkSizeProvider(nullptr);
    }
};
