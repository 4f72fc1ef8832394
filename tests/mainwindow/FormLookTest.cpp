// The form look by control kind: frames are walked, listed kinds fill their
// background, labels do not, any other kind is left alone.

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "app/core/qt/ComponentKinds.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

TEST(FormLook, KindsDecideAndFramesAreWalked) {
    QWidget form;
    auto* frame = new QWidget(&form);
    SetComponentKind(frame, "TFrameTools");
    auto* label = new QLabel("in a frame", frame);
    SetComponentKind(label, "TTntLabel");
    label->setAutoFillBackground(true);
    auto* panel = new QWidget(&form);
    SetComponentKind(panel, "TPanel");
    auto* derived = new QWidget(&form);
    SetComponentKind(derived, "TMyPanel");  // derived from TPanel under another name
    auto* button = new QToolButton(frame);
    SetComponentKind(button, "TTntSpeedButton");

    for (bool modern : {true, false}) {
        ProgramMainSettings().modernLook = modern;
        ApplyFormLook(&form);
        EXPECT_EQ(button->autoRaise(), modern);
    }
    EXPECT_TRUE(form.autoFillBackground());
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_TRUE(panel->autoFillBackground());
    EXPECT_TRUE(button->autoFillBackground());
    EXPECT_FALSE(derived->autoFillBackground());
    EXPECT_FALSE(frame->autoFillBackground());  // the frame itself is not changed
    ProgramMainSettings() = MainSettings();
}

}  // namespace
