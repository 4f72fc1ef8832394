/*
 * Shows messages and questions by one of three routes: a line in the test log when that is set, a
 * modal box when the toolkit can run, or else the error stream for a message and Cancel for a
 * question. Both functions create a QApplication only when the program has none, and then drop it
 * again on return. Whether a box is possible is decided by QApplication::instance(), not by the
 * pointer they hold.
 */
#include "bridgecommon/qt/BridgeMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "bridgecommon/qt/AccessibilityStart.h"
#include "platform/Environment.h"
#include "platform/TestSeams.h"

namespace bridge_ui {

namespace {

const char* IconWord(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return "error";
        case MessageIcon::Warning:
            return "warning";
        case MessageIcon::Information:
            return "information";
    }
    return "";
}

// Keeps a log record on one line: a line feed becomes a backslash and an "n", and carriage returns
// vanish, so a CR LF pair gives just one such mark. Tabs pass through unchanged.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c != '\r')
            line += c;
    }
    return line;
}

}  // namespace

bool HasDisplay() {
    const mivra::platform::EnvironmentName names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    // A variable that is set but empty counts as absent.
    for (mivra::platform::EnvironmentName name : names)
        if (const char* value = mivra::platform::EnvironmentValue(name); value && *value) return true;
    return false;
}

std::unique_ptr<QApplication> EnsureApplication() {
    // Null has two meanings here, an application that exists already or no display, so callers
    // must look at QApplication::instance() to tell them apart.
    if (QApplication::instance() || !HasDisplay()) return nullptr;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, which is past
    // this function; hence static storage.
    static int argc = 1;
    static char name[] = "bridge";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    StartAccessibility();
    return application;
}

void ShowMessage(MessageIcon icon, const std::string& title, const std::string& text) {
    if (const char* sink = mivra::platform::TestSeamValue("MIVRA_BRIDGE_MESSAGE_LOG"); sink && *sink) {
        std::ofstream(sink, std::ios::app) << IconWord(icon) << '\t' << OneLine(title) << '\t' << OneLine(text) << '\n';
        return;
    }
    // Declared before the box, so the box is destroyed first and never outlives the application
    // object.
    std::unique_ptr<QApplication> app = EnsureApplication();
    if (!QApplication::instance()) {
        // Without a display the toolkit cannot start (it would abort): the
        // message goes to the error stream instead.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), OneLine(text).c_str());
        return;
    }
    QMessageBox::Icon boxIcon = icon == MessageIcon::Error     ? QMessageBox::Critical
                                : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information;
    QMessageBox box(boxIcon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

Answer AskYesNoCancel(const std::string& title, const std::string& text) {
    if (const char* sink = mivra::platform::TestSeamValue("MIVRA_BRIDGE_MESSAGE_LOG"); sink && *sink) {
        std::ofstream(sink, std::ios::app) << "question\t" << OneLine(title) << '\t' << OneLine(text) << '\n';
        const char* answer = mivra::platform::TestSeamValue("MIVRA_BRIDGE_MESSAGE_ANSWER");
        const std::string word = answer ? answer : "";
        // The comparison is exact: "yes" in small letters gives Cancel, as does an unset variable.
        return word == "Yes" ? Answer::Yes : word == "No" ? Answer::No : Answer::Cancel;
    }
    std::unique_ptr<QApplication> app = EnsureApplication();
    if (!QApplication::instance()) return Answer::Cancel;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    // Escape and closing the box both come back as Cancel, so leaving without a choice never
    // counts as Yes or No.
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    const int pressed = box.exec();
    return pressed == QMessageBox::Yes ? Answer::Yes : pressed == QMessageBox::No ? Answer::No : Answer::Cancel;
}

}  // namespace bridge_ui
