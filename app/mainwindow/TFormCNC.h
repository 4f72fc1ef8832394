#pragma once
// The main window of Mivra.  While it exists it receives the program's window
// messages (PostToMainWindow, SendToMainWindow) and hands each to the handler
// registered for its number, so a subsystem adds a message by registering a
// handler.  Closing it ends the application's message loop.

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "app/core/ProgramClosing.h"

class TtyConsole;

class TFormCNC : public QMainWindow {
    Q_OBJECT

public:
    using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

    explicit TFormCNC(QWidget* parent = nullptr);
    ~TFormCNC() override;

    // Sets the handler of a message number, replacing an earlier one; an
    // empty handler removes it.
    void RegisterMessageHandler(uint32_t message, MessageHandler handler);
    // Runs the handler of the message; 0 when none is registered.
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The program clock when the constructor started (2-ms units).
    uint32_t ConstructionTicks() const { return constructionTicks_; }
    // The log console, the target of TTY_Printf; null once closed.
    TtyConsole* LogConsole() const { return logConsole_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();
    void StartMachine();

    std::unordered_map<uint32_t, MessageHandler> handlers_;
    uint32_t constructionTicks_ = 0;
    TtyConsole* logConsole_ = nullptr;
};
