// The "Lonvex Plugins" submenu of the file menu: one item per bridge in the
// fixed order, enabled while its design tool was not found absent, checked
// while its bridge is allowed and installed; a click switches the bridge off
// (target settings disabled, then removed) and on again (synchronised).
// MIVRA_SCREENSHOT_DIR names a folder for a picture of the open submenu.
// With the real Altium connection (the set-up stand-in as its bridge
// program), a click on its item switches it off as the operator would.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "app/core/qt/TXInfoTip.h"
#include "tests/bridges/AltiumFixtures.h"
#include "tests/mainwindow/ShownWindow.h"

namespace hub = torvane::bridge;

namespace bridge_menu_test {

// Stands in for the operations of all bridges, so that the menu can be tested without a design
// tool. The hub is handed callbacks that hold this object's address, so it has to outlive every
// use of them.
struct ScriptedBridges {
    std::vector<std::string> calls;
    // Both tables are indexed by bridge number, in the order of the menu. Index 1 (Altium) is
    // found but fails to install, so its item is enabled yet unchecked; index 3 (OrCAD) is not
    // found, so its item is disabled.
    bool found[hub::kBridgeCount] = {true, true, true, false, true, false, false, false};
    bool installs[hub::kBridgeCount] = {true, false, false, false, true, false, false, false};
    ScriptedBridges() {
        // The hub's state is shared by the whole process, so what an earlier test left goes before
        // the scripted operations are set.
        hub::ResetBridgeHubForTesting();
        for (int i = 0; i < hub::kBridgeCount; ++i) {
            const std::string name = hub::kBridges[i].logName;
            // The index and the name are captured by value because the callbacks run long after
            // this loop turn has ended. The two tables are read through the object at each call.
            hub::SetBridgeOperations(i, {[this, i] { return found[i]; }, [this, i] { return installs[i]; },
                                         [] { return true; }, [this, name] { return Record(name + " disable"); },
                                         [this, name] { return Record(name + " remove"); }});
        }
    }
    // Takes the callbacks out of the hub before the object they point to is gone.
    ~ScriptedBridges() { hub::ResetBridgeHubForTesting(); }
    bool Record(const std::string& call) {
        calls.push_back(call);
        // Disabling and removing both report success; only their order in the list is tested.
        return true;
    }
};

TEST(BridgeMenu, ShowsTheBridgesAndSwitchesThem) {
    // Declared before the window, so the window starts with the scripted bridges and is destroyed
    // while they are still in place.
    ScriptedBridges bridges;
    mivra::test::ShownWindow w;
    QMenu* file = w.window->menuBar()->findChild<QMenu*>("File1");
    ASSERT_NE(file, nullptr);
    QMenu* plugins = file->findChild<QMenu*>("LonVexPlugins1");
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(plugins->title(), "Lonvex Plugins");
    const QList<QAction*> fileActions = file->actions();
    const auto at = std::find(fileActions.begin(), fileActions.end(), plugins->menuAction());
    ASSERT_NE(at, fileActions.end());
    EXPECT_EQ((*(at + 1))->objectName(), "CheckForUpdates1");

    // The captions and states below are read after this rebuild. The whole list is compared, so a
    // missing, extra or moved item fails.
    w.window->BuildMenus();
    std::vector<std::string> captions;
    for (QAction* item : plugins->actions()) captions.push_back(item->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"KiCad", "Altium Designer", "EasyEDA Pro", "OrCAD X / Allegro",
                                                  "Autodesk Fusion", "CADSTAR...", "DipTrace...", "PADS Pro..."}));
    auto item = [&](const char* name) { return plugins->findChild<QAction*>(name); };
    EXPECT_TRUE(plugins->menuAction()->isEnabled());
    EXPECT_TRUE(item("KiCad1")->isEnabled());
    EXPECT_TRUE(item("KiCad1")->isChecked());
    EXPECT_TRUE(item("Altium1")->isEnabled()) << "found, its installation failed";
    EXPECT_FALSE(item("Altium1")->isChecked());
    EXPECT_TRUE(item("EasyEDA1")->isEnabled()) << "found";
    EXPECT_FALSE(item("EasyEDA1")->isChecked()) << "not allowed at first";
    EXPECT_FALSE(item("OrCAD1")->isEnabled()) << "not found";
    EXPECT_TRUE(item("Fusion1")->isChecked());

    // Without the variable no menu is opened, and the checks below do not depend on the picture.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        file->popup(w.window->mapToGlobal(QPoint(10, 30)));
        QCoreApplication::processEvents();
        // The submenu is opened by hand at the right edge of the file menu, level with its own
        // entry: the entry's top is relative to the menu, so it is added to the menu's screen
        // position.
        plugins->popup(file->geometry().topRight() + QPoint(0, file->actionGeometry(plugins->menuAction()).top()));
        // Several rounds of events let both menus be shown and painted before the screen is
        // grabbed.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        screen->grabWindow(0).save(
            QString::fromStdString((std::filesystem::path(folder) / "lonvex-plugins-menu.png").string()));
        plugins->hide();
        file->hide();
    }

    // The list held no calls until now, so it must contain exactly these two, with the settings
    // disabled before the removal.
    item("KiCad1")->trigger();
    EXPECT_EQ(bridges.calls, (std::vector<std::string>{"KiCad disable", "KiCad remove"}));
    EXPECT_FALSE(item("KiCad1")->isChecked());
    EXPECT_FALSE(hub::BridgeEnableFlags[hub::KiCadBridge]);
    // The same click now goes the other way. As the scripted KiCad installation succeeds, the item
    // comes back checked.
    item("KiCad1")->trigger();
    EXPECT_TRUE(item("KiCad1")->isChecked());
    EXPECT_TRUE(hub::BridgeEnableFlags[hub::KiCadBridge]);
}

TEST(BridgeMenu, AltiumOffInTheMenuDisablesItsSettingsAndRemovesEveryInstallation) {
    hub::ResetBridgeHubForTesting();
    // Altium keeps the operations the reset left it; the other bridges get empty ones, so that
    // they play no part here.
    for (int i = 0; i < hub::kBridgeCount; ++i) {
        if (i != hub::AltiumBridge) hub::SetBridgeOperations(i, {});
    }
    {
        // The inner scope destroys the window and its private environment before the hub is reset
        // at the end.
        mivra::test::ShownWindow w;
        mivra::test::TestEnvironment& env = w.program.env;
        const std::filesystem::path runs = env.root() / "standin.log";
        env.SetVariable("MIVRA_STANDIN_LOG", runs.string());
        altium_fixtures::WriteAltiumPackage(w.program.folder, SETUP_STANDIN_PATH);
        // Two different identifiers show that each installation is removed, not just the first one
        // met.
        const std::string first = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
        const std::string second = "{1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E}";
        altium_fixtures::AddAltiumInstallation(env.root(), first);
        altium_fixtures::AddAltiumInstallation(env.root(), second);
        // Installed afterwards: a synchronisation, as a later switch-on runs it.
        ASSERT_TRUE(hub::SyncAllBridges());
        // The settings must be enabled beforehand, or finding them disabled after the click would
        // prove nothing.
        ASSERT_NE(altium_fixtures::AltiumSettingsText(env.dataHome()).find("Enabled=1\n"), std::string::npos);

        QMenu* plugins = w.window->findChild<QMenu*>("LonVexPlugins1");
        ASSERT_NE(plugins, nullptr);
        w.window->BuildMenus();
        QAction* altium = plugins->findChild<QAction*>("Altium1");
        ASSERT_TRUE(altium->isEnabled());
        ASSERT_TRUE(altium->isChecked());
        // Drops the runs logged by the synchronisation, so that the log read below holds only what
        // the click caused.
        std::filesystem::remove(runs);
        altium->trigger();

        EXPECT_EQ(altium_fixtures::AltiumSettingsText(env.dataHome()), altium_fixtures::kDisabledAltiumSettings);
        EXPECT_EQ(altium_fixtures::RemovedAltiumInstallations(runs), (std::vector<std::string>{first, second}))
            << "one removal per installation";
        // The bridge program first took in the disabled settings, then removed.
        const std::string ran = mivra::test::ReadFileBytes(runs);
        // Each run is one line of the log, so the text up to the first line break is the first
        // run. An empty log fails here too.
        EXPECT_NE(ran.substr(0, ran.find('\n')).find("|--update|--quiet|--package|"), std::string::npos) << ran;
        EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 3) << "one update, one removal per installation\n" << ran;
        EXPECT_FALSE(altium->isChecked());
        EXPECT_FALSE(hub::BridgeEnableFlags[hub::AltiumBridge]);
        std::vector<std::string> tips;
        // A tip is a top-level widget of its own, not a child found through the window; the cast
        // passes over all other widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* tip = dynamic_cast<TXInfoTip*>(widget)) tips.push_back(tip->Text().toStdString());
        // Other tips may be open as well, so the text is searched for among them.
        EXPECT_NE(std::find(tips.begin(), tips.end(), "Altium Lonvex plugin: Removed"), tips.end());
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString::fromStdString((std::filesystem::path(folder) / "lonvex-plugins-altium-removed.png").string()));
        }
    }
    // Leaves no empty operations behind for tests that run later in the same process.
    hub::ResetBridgeHubForTesting();
}

}  // namespace bridge_menu_test
