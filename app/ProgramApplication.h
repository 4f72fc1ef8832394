#pragma once
// The application object of Mivra.  An exception that escapes an event
// handler is shown to the user and logged, and the program goes on.

#include <QApplication>

class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Logs the message and shows it in an error box.
    static void ShowException(const char* message);
};
