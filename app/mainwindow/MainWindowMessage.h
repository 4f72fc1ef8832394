#pragma once
// Window messages to the main window: a message number and two parameters,
// delivered as a Qt event on the GUI thread, where the main window runs the
// handler it has registered for the number.  Any thread may post or send.

#include <QEvent>
#include <cstdint>
#include <memory>

class QObject;

class MainWindowMessage : public QEvent {
public:
    static QEvent::Type EventType();

    MainWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // A sent message that is dropped unhandled (its receiver went away)
    // still releases its sender, with the result 0.
    ~MainWindowMessage() override;

    uint32_t message() const { return message_; }
    uintptr_t wParam() const { return wParam_; }
    intptr_t lParam() const { return lParam_; }

    // The receiver's answer; a sender waiting in SendToMainWindow gets it.
    void SetResult(intptr_t result);
    intptr_t result() const { return result_; }

    struct Reply;
    void AttachReply(std::shared_ptr<Reply> reply) { reply_ = std::move(reply); }

private:
    uint32_t message_;
    uintptr_t wParam_;
    intptr_t lParam_;
    intptr_t result_ = 0;
    std::shared_ptr<Reply> reply_;
};

// The object that receives the messages (the main window while it exists);
// null when there is none.
void SetMainWindowMessageTarget(QObject* target);
// The target; null when there is none.
QObject* MainWindowMessageTarget();
// Clears the target only when it is still this object.
void ClearMainWindowMessageTarget(QObject* target);

// Queues the message; false when there is no main window.
bool PostToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Delivers the message and returns the handler's result: directly on the GUI
// thread, else queued, waiting until it was handled.  0 when there is no
// main window or the window went away before handling it.
intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);
