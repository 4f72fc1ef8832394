// A G-code program as a job layer's source: read from its file, imported
// with its placement, and forgotten by the copper layer when it goes.

#include <gtest/gtest.h>

#include <fstream>

#include "app/joblayer/CNCObject.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/machine/InterpreterSettings.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(GCodeImport, TheCopperLayerHoldsTheImportedProgram) {
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "board.nc").string();
    std::ofstream(path) << "G20 F10\nG0 X1 Y1 Z0.1\nG1 Z-0.01\nG1 X2 Y1.5\nM2\n";
    std::string error;
    std::unique_ptr<TGCode> program = ReadGCodeProgram(path, &error);
    ASSERT_NE(program, nullptr) << error;
    TGCode* loaded = program.get();

    CNCObject object;
    EXPECT_EQ(object.ImportGCode(std::move(program), 1000, 2000), 0);
    EXPECT_EQ(object.Kind, LayerKind::kGCode);
    EXPECT_EQ(object.SourceName, path);
    EXPECT_EQ(object.GCodeProgram(), loaded);
    ASSERT_NE(object.CopperLayer(), nullptr);
    EXPECT_EQ(object.CopperLayer()->LoadedProgram, loaded);
    EXPECT_EQ(object.CopperLayer()->ProgramLoaded, 1);
    EXPECT_EQ(object.CopperLayer()->OriginX, 1000);
    EXPECT_EQ(object.CopperLayer()->OriginY, 2000);
    EXPECT_NEAR(loaded->maxX, 2, 1e-12);

    // Nothing to import: the layer stays as it was.
    EXPECT_EQ(object.ImportGCode(nullptr, 0, 0), 0);
    EXPECT_EQ(object.CopperLayer()->LoadedProgram, loaded);

    // A second program replaces the first; releasing it leaves no dangling
    // program in the layer.
    auto text = std::make_unique<TGCode>();
    ASSERT_TRUE(text->InterpretText("G20 F10 G1 X3 Y3"));
    TGCode* second = text.get();
    object.ImportGCode(std::move(text), 0, 0);
    EXPECT_EQ(object.CopperLayer()->LoadedProgram, second);
    EXPECT_EQ(object.SourceName, "G-code program");
    EXPECT_TRUE(object.ReleaseGCode());
    EXPECT_EQ(object.CopperLayer()->LoadedProgram, nullptr);
    EXPECT_EQ(object.CopperLayer()->ProgramLoaded, 0);
}

TEST(GCodeImport, ProgramsThatDoNotLoadAreRefusedWithTheirReason) {
    mivra::test::TestEnvironment environment;
    const std::string broken = (environment.root() / "broken.nc").string();
    std::ofstream(broken) << "G20 F10\nG1 X1\nG7.7\nG1 X2\nM2\n";
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {(environment.root() / "absent.nc").string(), "cannot read " + (environment.root() / "absent.nc").string()},
        {broken, "G-code program " + broken + " stops at line 3: " + InterpErrorReason(NCE_UNKNOWN_G_CODE)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ReadGCodeProgram(c.path, &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
