// Power and session: the rules without a window, then a window with a fake
// login-manager adapter: the inhibitor follows the work and the settings, a
// coming sleep answers, and the end of the session closes (twice in CNC
// mode).

#include "tests/mainwindow/RunFixtures.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QComboBox>
#include <QToolButton>
// clang-format on

#include "app/core/Tarray.h"
#include "app/core/qt/DeviceChangeMonitor.h"
#include "app/core/qt/SessionPower.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

class FakeSessionPower final : public SessionPowerAdapter {
public:
    explicit FakeSessionPower(int* takes) : takes_(takes) {}
    bool HoldBlockInhibitor(bool hold) override {
        if (hold && !held_) ++*takes_;
        held_ = hold;
        return held_;
    }
    bool BlockInhibitorHeld() const override { return held_; }
    void SetPrepareForSleepHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    std::function<void()> handler_;

private:
    bool held_ = false;
    int* takes_;
};

TEST(SessionPowerRules, SafeToSuspendAnswersAndTheInhibitor) {
    EXPECT_TRUE(IsSafeToSuspendFor({}));
    SuspendInputs cnc;
    cnc.cncMode = true;
    EXPECT_TRUE(IsSafeToSuspendFor(cnc));
    for (int which = 0; which < 4; ++which) {
        SuspendInputs busy = cnc;
        if (which == 0) busy.programRunning = true;
        if (which == 1) busy.moveInProgress = true;
        if (which == 2) busy.machineIdle = false;
        if (which == 3) busy.homing = true;
        EXPECT_FALSE(IsSafeToSuspendFor(busy)) << which;
        SuspendInputs cam = busy;
        cam.cncMode = false;
        EXPECT_TRUE(IsSafeToSuspendFor(cam)) << which;
    }
    EXPECT_EQ(QuerySuspendAnswer(true, false), 1);
    EXPECT_EQ(QuerySuspendAnswer(false, false), 0x424D5144);
    EXPECT_EQ(QuerySuspendAnswer(false, true), 1);
    EXPECT_EQ(QueryEndSessionAnswer(false, false), 0);
    EXPECT_EQ(QueryEndSessionAnswer(false, true), 1);
    EXPECT_EQ(QueryEndSessionAnswer(true, false), 1);
    // Held exactly while the work forbids sleep and a setting forbids it.
    EXPECT_FALSE(BlockInhibitorWanted(true, false, false));
    EXPECT_TRUE(BlockInhibitorWanted(false, false, false));
    EXPECT_TRUE(BlockInhibitorWanted(false, true, false));
    EXPECT_TRUE(BlockInhibitorWanted(false, false, true));
    EXPECT_FALSE(BlockInhibitorWanted(false, true, true));
}

TEST(SessionPowerWindow, CamModeIsSafeAndTheSessionEndClosesOnceOrTwice) {
    for (bool cnc : {false, true}) {
        SCOPED_TRACE(cnc ? "CNC mode" : "CAM work");
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
        TFormCNC& w = *shown.window;
        int takes = 0;
        auto fake = std::make_unique<FakeSessionPower>(&takes);
        FakeSessionPower* adapter = fake.get();
        w.InstallSessionPower(std::move(fake));
        EXPECT_TRUE(w.IsSafeToSuspend());
        EXPECT_FALSE(adapter->BlockInhibitorHeld());
        EXPECT_EQ(w.WMPowerBroadcast(0), 1);
        EXPECT_EQ(w.WMPowerBroadcast(7), 1);
        EXPECT_EQ(w.WMQueryEndSession(), 1);
        if (cnc) {
            w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
            QCoreApplication::processEvents();
            ASSERT_TRUE(w.CncMode());
            EXPECT_TRUE(w.IsSafeToSuspend()) << "nothing runs";
            ASSERT_TRUE(adapter->handler_);
            adapter->handler_();  // a coming sleep pauses the machine
        }
        w.UpdatePowerInhibitor();
        EXPECT_EQ(takes, 0);
        EXPECT_EQ(w.WMEndSession(false), 0);
        EXPECT_EQ(w.SessionCloses(), 0);
        w.WMEndSession(true);
        EXPECT_EQ(w.SessionCloses(), cnc ? 2 : 1);
        EXPECT_FALSE(w.CncMode());
        EXPECT_FALSE(w.isVisible());
        w.WMDeviceChange(0x8000, 5);  // logged only
    }
}

// A run holds the block inhibitor exactly while it lasts (unless the
// settings allow both sleep and restart); the editor's program is drawn in
// CNC mode and, once the run ended, its processed path too.
TEST(SessionPowerWindow, ARunHoldsTheInhibitorAndLeavesItsPathDrawn) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "sleep and restart allowed" : "sleep and restart forbidden");
        const std::string power = allowed ? "[PowerOptions]\r\nEnableSystemSleep=1\r\nEnableSystemRestart=1\r\n" : "";
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n" + power);
        TFormCNC& w = *shown.window;
        int takes = 0;
        auto fake = std::make_unique<FakeSessionPower>(&takes);
        FakeSessionPower* adapter = fake.get();
        w.InstallSessionPower(std::move(fake));
        ASSERT_NO_FATAL_FAILURE(mivra::test::AddDrillItem("excellon/board-in-decimal.drl"));
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.CncMode());
        ASSERT_GE(w.ComboBoxCNCProcess->count(), 1);
        ASSERT_NE(w.Aids().shownProgram, nullptr) << "the selected program is drawn";
        EXPECT_GT(w.Aids().shownProgram->Count(), 0);
        EXPECT_EQ(w.Aids().runPath, nullptr);

        // A busy machine queue alone makes it unsafe.
        MachineFlags().panelQueueLevel = 5;
        EXPECT_FALSE(w.IsSafeToSuspend());
        MachineFlags().panelQueueLevel = 0;
        EXPECT_TRUE(w.IsSafeToSuspend());

        mivra::test::PromptAnswerer prompts;
        w.findChild<QToolButton*>("TntSpeedButtonRunG0")->click();
        ASSERT_TRUE(w.ProgramRunning());
        EXPECT_FALSE(w.IsSafeToSuspend());
        w.UpdatePowerInhibitor();
        EXPECT_EQ(adapter->BlockInhibitorHeld(), !allowed);
        EXPECT_EQ(w.WMPowerBroadcast(0), allowed ? 1 : 0x424D5144);
        EXPECT_EQ(w.WMQueryEndSession(), allowed ? 1 : 0);

        // Stopped once the machine has taken some of the run's moves: the
        // first lines of a program may make none.
        ASSERT_TRUE(mivra::test::WaitFor(
            [&] { return w.Runner()->LastExecutedLine() >= 5 && w.Runner()->LiveRunRecords().processed > 0; }));
        w.findChild<QToolButton*>("TntSpeedButtonGStop")->click();
        ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning() && w.Aids().runPath; }));
        EXPECT_GT(w.Aids().runPath->Count(), 0) << "the processed path is drawn";
        w.UpdatePowerInhibitor();
        EXPECT_FALSE(adapter->BlockInhibitorHeld());
        EXPECT_EQ(takes, allowed ? 0 : 1);

        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        ASSERT_FALSE(w.CncMode());
        EXPECT_EQ(w.Aids().shownProgram, nullptr);
        EXPECT_EQ(w.Aids().runPath, nullptr);
    }
}

// Device changes by their udev action; the monitor is made where udev
// answers and is missing, without harm, where it does not.
TEST(DeviceChanges, ActionsBecomeEventCodes) {
    EXPECT_EQ(DeviceChangeEventFor("add"), 0x8000u);
    EXPECT_EQ(DeviceChangeEventFor("remove"), 0x8004u);
    EXPECT_EQ(DeviceChangeEventFor("change"), 7u);
    EXPECT_EQ(DeviceChangeEventFor(""), 7u);
    std::unique_ptr<DeviceChangeMonitor> monitor = MakeDeviceChangeMonitor([](uint32_t, uint32_t) {});
    if (!monitor) GTEST_SKIP() << "no udev monitor here (no netlink, or built without libudev)";
}

}  // namespace
