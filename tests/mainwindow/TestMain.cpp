// The window tests need one application object for the whole process.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/core/SharedLocks.h"

int main(int argc, char** argv) {
    // Listing the tests must work without a display as well.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As at the program's start: item threads build rub-out areas one at a
    // time under the lock array's first lock.
    InitLockArray();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
