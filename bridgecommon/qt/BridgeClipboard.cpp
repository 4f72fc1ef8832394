/*
 * Keeps a path on the clipboard after the publishing program has ended, by running the same
 * executable a second time. PublishToClipboard starts that copy with an environment variable and
 * the write end of a pipe on descriptor 3, then waits for one byte. In the copy,
 * RunClipboardKeeperIfAsked recognises the variable, takes the selection, answers with a
 * KeeperReport byte and stays in its event loop until another program takes over or the lifetime
 * ends.
 */
#include "bridgecommon/qt/BridgeClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Environment.h"

extern char** environ;

namespace bridge_handoff {

namespace {

// The keeper learns its role, and the descriptor to report on, from this
// variable; the path is its only argument.
constexpr const char* kKeeperVariable = "MIVRA_CLIPBOARD_KEEPER_FD";
constexpr int kKeeperReportFd = 3;
constexpr int kKeeperAnswerMs = 10000;
constexpr int kKeeperLifetimeMs = 10 * 60 * 1000;

// The whole protocol of the pipe: one of these bytes, sent once. A pipe closed without a byte
// counts as no answer.
enum KeeperReport : char { kOwned = '1', kNoDisplay = 'd', kRefused = 'r' };

bool HasDisplay() {
    const char* display = mivra::platform::EnvironmentValue("DISPLAY");
    return display && *display;
}

QMimeData* MimeDataOf(const QString& path) {
    auto* data = new QMimeData;
    data->setText(path);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // The URI list ends each entry with CR LF, as its format requires; the GNOME form below puts
    // the verb "copy" on the first line instead.
    data->setData(QStringLiteral("text/uri-list"), uri + "\r\n");
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri);
    return data;
}

void Report(int fd, KeeperReport report) {
    char byte = report;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

}  // namespace

bool PublishToClipboard(const std::string& path, const ClipboardTexts& texts, std::string& error) {
    error.clear();
    if (!HasDisplay()) {
        error = texts.unavailable;
        return false;
    }
    int channel[2];
    // Close-on-exec keeps both ends out of other children; the copy made on descriptor 3 below
    // does not carry the flag.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        error = texts.noMemory;
        return false;
    }
    std::vector<std::string> environment;
    // An inherited entry of the same name is dropped, so the keeper finds exactly one value.
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind(std::string(kKeeperVariable) + "=", 0) != 0) environment.push_back(*entry);
    environment.push_back(std::string(kKeeperVariable) + "=" + std::to_string(kKeeperReportFd));
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, which therefore must not grow after this
    // point.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string name = "clipboard-keeper";
    std::vector<char*> argv{name.data(), const_cast<char*>(path.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The keeper outlives us: it must not hold our caller's pipes open.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kKeeperReportFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kKeeperReportFd + 1);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Once our write end is closed, a keeper that dies early gives end of file at once instead of
    // a wait of the full ten seconds.
    close(channel[1]);
    if (rc != 0) {
        close(channel[0]);
        error = texts.noMemory;
        return false;
    }
    // The keeper outlives this call; whoever remains reaps it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();

    char answer = 0;
    pollfd entry{channel[0], POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, kKeeperAnswerMs);
    } while (ready < 0 && errno == EINTR);
    // A timeout, a poll error and end of file all leave 0, which is reported as unavailable below.
    if (ready <= 0 || read(channel[0], &answer, 1) != 1) answer = 0;
    close(channel[0]);
    if (answer == kOwned) return true;
    error = answer == kRefused ? texts.refused : texts.unavailable;
    return false;
}

std::optional<int> RunClipboardKeeperIfAsked(int argc, char** argv) {
    const char* role = mivra::platform::EnvironmentValue(kKeeperVariable);
    // Any value other than 3 is ignored and the program runs as usual.
    if (!role || std::atoi(role) != kKeeperReportFd) return std::nullopt;
    // Removed so that programs started from here do not take themselves for keepers.
    unsetenv(kKeeperVariable);
    const int report = kKeeperReportFd;
    if (argc != 2 || !HasDisplay()) {
        Report(report, kNoDisplay);
        return 1;
    }
    // Only the X11 clipboard outlives a program through a keeper; the
    // offscreen platform of tests has none.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString path = QString::fromUtf8(argv[1]);
    bool owned = false;
    // The selection is taken in a few tries, 25 ms apart, as the clipboard
    // is opened on Windows.
    for (int attempt = 0; attempt < 10 && !owned; ++attempt) {
        // The clipboard takes ownership of the data object, so each try makes a new one.
        clipboard->setMimeData(MimeDataOf(path), QClipboard::Clipboard);
        QCoreApplication::processEvents();
        owned = clipboard->ownsClipboard();
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!owned) {
        Report(report, kRefused);
        return 1;
    }
    Report(report, kOwned);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        // The signal also comes for our own changes, hence the ownership test before quitting.
        if (!clipboard->ownsClipboard()) QCoreApplication::quit();
    });
    QTimer::singleShot(kKeeperLifetimeMs, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

}  // namespace bridge_handoff
