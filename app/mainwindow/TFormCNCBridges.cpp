// The design-tool bridges in the main window: the submenu "Lonvex Plugins"
// of the file menu (enabled outside CNC mode; an item enabled while its tool
// was not found absent, checked while its bridge is allowed and installed),
// the items' clicks, and the synchronisation of the bridges under the wait
// cursor.

#include <QAction>
#include <QMenu>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/InstallerServices.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/WaitCursor.h"
#include "app/mainwindow/TFormCNC.h"

namespace hub = torvane::bridge;

void TFormCNC::CreateBridgeMenu(QMenu* file) {
    QMenu* plugins = new QMenu(QStringLiteral("Lonvex Plugins"), file);
    plugins->setObjectName("LonVexPlugins1");
    plugins->menuAction()->setObjectName("LonVexPlugins1");
    // Before "Check for Mivra Updates ...", after the recent files.
    file->insertMenu(file->findChild<QAction*>("CheckForUpdates1"), plugins);
    for (int i = 0; i < hub::kBridgeCount; ++i) {
        QAction* item = plugins->addAction(QString::fromUtf8(hub::kBridges[i].caption));
        item->setObjectName(hub::kBridges[i].menuItem);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, i] {
            switch (i) {
                case hub::KiCadBridge:
                    return KiCad1Click();
                case hub::AltiumBridge:
                    return Altium1Click();
                case hub::EasyEdaBridge:
                    return EasyEDA1Click();
                case hub::OrCadBridge:
                    return OrCAD1Click();
                case hub::FusionBridge:
                    return Fusion1Click();
                case hub::CadstarBridge:
                    return CADSTAR1Click();
                case hub::DipTraceBridge:
                    return DipTrace1Click();
                default:
                    return PADS1Click();
            }
        });
    }
    connect(plugins, &QMenu::aboutToShow, this, &TFormCNC::UpdateBridgeMenu);
}

void TFormCNC::UpdateBridgeMenu() {
    if (QAction* plugins = findChild<QAction*>("LonVexPlugins1")) plugins->setEnabled(!cncMode_);
    for (int i = 0; i < hub::kBridgeCount; ++i) {
        QAction* item = findChild<QAction*>(hub::kBridges[i].menuItem);
        if (!item) continue;
        item->setEnabled(hub::IsBridgeItemEnabled(i));
        item->setChecked(hub::IsBridgeItemChecked(i));
    }
}

void TFormCNC::RunBridgeSync() {
    // The installers' own reports appear as the window's balloon tips.
    hub::SetBridgeBalloonSink([](int iconId, int durationMs, const std::string& text) {
        ShowInfoTip(iconId, durationMs, "%s", text.c_str());
    });
    BeginWaitCursor();
    hub::SyncAllBridgesAtStartUp();
    EndWaitCursor();
}

void TFormCNC::BridgeMenuClick(int bridge) {
    BeginWaitCursor();
    const hub::BridgeBalloon balloon = hub::ToggleBridge(bridge);
    EndWaitCursor();
    if (!balloon.text.empty()) ShowInfoTip(balloon.iconId, balloon.durationMs, "%s", balloon.text.c_str());
    UpdateBridgeMenu();
}

void TFormCNC::KiCad1Click() {
    BridgeMenuClick(hub::KiCadBridge);
}
void TFormCNC::Altium1Click() {
    BridgeMenuClick(hub::AltiumBridge);
}
void TFormCNC::EasyEDA1Click() {
    BridgeMenuClick(hub::EasyEdaBridge);
}
void TFormCNC::OrCAD1Click() {
    BridgeMenuClick(hub::OrCadBridge);
}
void TFormCNC::Fusion1Click() {
    BridgeMenuClick(hub::FusionBridge);
}
void TFormCNC::CADSTAR1Click() {
    BridgeMenuClick(hub::CadstarBridge);
}
void TFormCNC::DipTrace1Click() {
    BridgeMenuClick(hub::DipTraceBridge);
}
void TFormCNC::PADS1Click() {
    BridgeMenuClick(hub::PadsBridge);
}
