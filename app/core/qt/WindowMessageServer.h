#pragma once
// The receiving end of window messages from other processes: a local socket
// at this process's endpoint (platform/WindowMessages.h) that answers
// queries with the window's class and current title and hands every posted
// (message, wParam, lParam) to the receiver on the GUI thread.  Only peers
// of the same user are served; a client that does not finish its request in
// time is dropped.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

class WindowMessageServer : public QObject {
    Q_OBJECT

public:
    using Receiver = std::function<void(uint32_t message, int64_t wParam, int64_t lParam)>;
    using TitleSource = std::function<QString()>;

    WindowMessageServer(QString className, TitleSource title, Receiver receiver, QObject* parent = nullptr);
    ~WindowMessageServer() override;

    // Starts listening; false when the endpoint cannot be made.
    bool Listen();
    const std::string& Endpoint() const { return endpoint_; }

private:
    void Accept();
    void Serve(QLocalSocket* socket);

    QString className_;
    TitleSource title_;
    Receiver receiver_;
    QLocalServer* server_ = nullptr;
    std::string endpoint_;
};
