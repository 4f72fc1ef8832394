#include "bridgecommon/qt/BridgeMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <fstream>
#include <memory>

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

void ShowMessage(MessageIcon icon, const std::string& title, const std::string& text) {
    if (const char* sink = std::getenv("MIVRA_BRIDGE_MESSAGE_LOG"); sink && *sink) {
        std::ofstream(sink, std::ios::app) << IconWord(icon) << '\t' << OneLine(title) << '\t' << OneLine(text) << '\n';
        return;
    }
    std::unique_ptr<QApplication> app;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "bridge";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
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

}  // namespace bridge_ui
