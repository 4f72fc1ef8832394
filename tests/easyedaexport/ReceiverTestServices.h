/*
 * Lets tests drive the receiver without a real clipboard, target program or settings file. Make()
 * returns a set of callbacks that all work on one RecordingServices object: some read the folder
 * and settings the test chose, others append what they are given to its lists. The mutex guards
 * those lists, so callbacks may record from several threads.
 */
#pragma once
// A free port, and receiver services for tests: a data folder in the test's tree, settings
// the test sets, a clipboard and a hand-off that record what they got, and
// the log as a list of "stage | text" lines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "exporters/easyeda/HttpReceiver.h"

namespace easyedaexport_test {

// A loopback port that nothing listens on right now.
inline int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialization leaves sin_port at 0, which makes bind pick an unused port; getsockname
    // then reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // Closing releases the port, so that the receiver under test can bind it.
    close(probe);
    return ntohs(address.sin_port);
}

struct RecordingServices {
    explicit RecordingServices(std::filesystem::path folder) : dataFolder(std::move(folder)) {}
    std::filesystem::path dataFolder;
    easyeda_receiver::ReceiverSettings settings;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> clipboard;
    std::vector<std::string> dispatched;

    // The callbacks capture this, so the object must outlive the returned services. Changes to
    // settings or dataFolder after Make() are seen by the next call.
    easyeda_receiver::ReceiverServices Make() {
        easyeda_receiver::ReceiverServices services;
        services.DataFolder = [this](std::string& folder, std::string& error) {
            // An empty dataFolder lets a test play the case where no data folder can be resolved.
            if (dataFolder.empty()) {
                error = "Cannot resolve LocalAppData.";
                return false;
            }
            std::filesystem::create_directories(dataFolder);
            folder = dataFolder.string();
            return true;
        };
        services.ReadSettings = [this](const std::string&) { return settings; };
        services.Log = [this](const std::string& stage, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(stage + " | " + text);
        };
        services.PublishToClipboard = [this](const std::string& path, std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            clipboard.push_back(path);
            return true;
        };
        services.Dispatch = [this](const std::string&, const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            // The path is recorded even when settings.Enabled is false; the hand-off then reports
            // neither configured nor launched, and sets no Imported text.
            dispatched.push_back(path);
            easyeda_receiver::ReceiverHandoff handoff;
            handoff.TargetConfigured = settings.Enabled;
            handoff.TargetLaunched = settings.Enabled;
            handoff.ProgramName = settings.ProgramName;
            if (settings.Enabled) handoff.Imported = "Mivra imported the job: 3 items, 3 layers.";
            return handoff;
        };
        services.ProbeWriteAccess = [](const std::string& folder) {
            // With the error_code overload a missing folder yields false instead of an exception.
            std::error_code error;
            return std::filesystem::is_directory(folder, error);
        };
        services.ExpandEnvironment = [](const std::string& text) { return text; };
        services.AllowedOrigins = easyeda_receiver::DefaultAllowedOrigins();
        return services;
    }

    // Matches a whole entry, not a part: stage "save" with text "ok" is found only as "save | ok".
    bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& entry : log) {
            if (entry == line) return true;
        }
        return false;
    }
};

}  // namespace easyedaexport_test
