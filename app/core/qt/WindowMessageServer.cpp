/*
 * Serves a tiny request protocol on a local socket. Listen opens the endpoint named after the
 * process id, Accept checks each new client and wires it up, and Serve answers as soon as a whole
 * request is there. Each connection carries one request: it is closed after the reply or aborted
 * on a bad one.
 */
#include "app/core/qt/WindowMessageServer.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "app/core/DebugLog.h"
#include "platform/WindowMessages.h"

namespace {

constexpr int kClientTimeoutMs = 2000;

}  // namespace

WindowMessageServer::WindowMessageServer(QString className, TitleSource title, Receiver receiver, QObject* parent)
    : QObject(parent), className_(std::move(className)), title_(std::move(title)), receiver_(std::move(receiver)) {}

WindowMessageServer::~WindowMessageServer() {
    if (server_) server_->close();
}

bool WindowMessageServer::Listen() {
    endpoint_ = mivra::platform::WindowEndpointPath(static_cast<long>(getpid()));
    if (endpoint_.empty()) return false;
    QString path = QString::fromStdString(endpoint_);
    // A socket file left behind by a dead process with the same id would make listen() fail.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        DebugPrintf("Window message endpoint '%s' failed: %s\r\n", endpoint_.c_str(),
                    server_->errorString().toUtf8().constData());
        // Endpoint() is then empty, not a path nobody listens on.
        endpoint_.clear();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &WindowMessageServer::Accept);
    return true;
}

void WindowMessageServer::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Checked before a single byte of the request is read.
        if (!mivra::platform::PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so the call is dropped once the socket is gone.
        QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes may have come in before readyRead was connected; no signal would follow for them.
        if (socket->bytesAvailable() > 0) Serve(socket);
    }
}

void WindowMessageServer::Serve(QLocalSocket* socket) {
    // Peeking leaves a partial request in the buffer for the next readyRead. The one byte extra
    // shows a post that is too long.
    QByteArray request = socket->peek(mivra::platform::kWindowPostRequestSize + 1);
    if (request.isEmpty()) return;
    if (request[0] == mivra::platform::kWindowQueryRequest) {
        socket->readAll();
        std::string reply = mivra::platform::EncodeWindowInfoReply(className_.toStdString(),
                                                                   title_ ? title_().toStdString() : std::string());
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        socket->disconnectFromServer();
        return;
    }
    if (request[0] != mivra::platform::kWindowPostRequest || request.size() > mivra::platform::kWindowPostRequestSize) {
        socket->abort();
        return;
    }
    if (request.size() < mivra::platform::kWindowPostRequestSize) return;  // the rest is on its way
    socket->read(mivra::platform::kWindowPostRequestSize);
    uint32_t message = 0;
    int64_t wParam = 0, lParam = 0;
    mivra::platform::DecodeWindowPost(request.constData(), mivra::platform::kWindowPostRequestSize, message, wParam,
                                      lParam);
    // The acknowledgement goes out only after the receiver has returned.
    if (receiver_) receiver_(message, wParam, lParam);
    socket->write(&mivra::platform::kWindowPostAck, 1);
    // Closes only after the pending bytes are written.
    socket->disconnectFromServer();
}
