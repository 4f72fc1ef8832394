#include "app/mainwindow/MainWindowMessage.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

struct MainWindowMessage::Reply {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    intptr_t result = 0;

    void Complete(intptr_t value) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (done) return;
            done = true;
            result = value;
        }
        answered.notify_all();
    }

    intptr_t Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait(lock, [this] { return done; });
        return result;
    }
};

namespace {

// Guards the target pointer: a post from a worker thread never reaches a
// window that is being destroyed, because the window clears itself here first
// and Qt drops the events still queued for a destroyed object.
std::mutex targetMutex;
QObject* messageTarget = nullptr;

}  // namespace

QEvent::Type MainWindowMessage::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MainWindowMessage::MainWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

MainWindowMessage::~MainWindowMessage() {
    if (reply_) reply_->Complete(0);
}

void MainWindowMessage::SetResult(intptr_t result) {
    result_ = result;
    if (reply_) reply_->Complete(result);
}

void SetMainWindowMessageTarget(QObject* target) {
    std::lock_guard<std::mutex> guard(targetMutex);
    messageTarget = target;
}

QObject* MainWindowMessageTarget() {
    std::lock_guard<std::mutex> guard(targetMutex);
    return messageTarget;
}

void ClearMainWindowMessageTarget(QObject* target) {
    std::lock_guard<std::mutex> guard(targetMutex);
    if (messageTarget == target) messageTarget = nullptr;
}

bool PostToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> guard(targetMutex);
    if (!messageTarget) return false;
    QCoreApplication::postEvent(messageTarget, new MainWindowMessage(message, wParam, lParam));
    return true;
}

intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<MainWindowMessage::Reply> reply;
    {
        std::lock_guard<std::mutex> guard(targetMutex);
        if (!messageTarget) return 0;
        if (messageTarget->thread() != QThread::currentThread()) {
            reply = std::make_shared<MainWindowMessage::Reply>();
            auto* event = new MainWindowMessage(message, wParam, lParam);
            event->AttachReply(reply);
            QCoreApplication::postEvent(messageTarget, event);
        }
    }
    if (reply) return reply->Wait();

    // On the GUI thread the window can only go away in this thread, so it is
    // still there after the lock is let go.
    QObject* target;
    {
        std::lock_guard<std::mutex> guard(targetMutex);
        target = messageTarget;
    }
    if (!target) return 0;
    MainWindowMessage event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.result();
}
