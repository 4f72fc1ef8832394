// Any bytes as what a client of the EasyEDA receiver sends, handed out in
// pieces of a size the first byte picks: the request reader, the header
// lookups, the body readers (plain and chunked) and the name cleaning run
// on it.  The data folder is refused, so nothing is written to disk.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exporters/easyeda/HttpReceiver.h"

namespace {

class FuzzStream : public easyeda_receiver::RequestStream {
public:
    FuzzStream(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    ssize_t Receive(char* buffer, size_t size) override {
        const size_t count = std::min({size, piece_, bytes_.size() - at_});
        bytes_.copy(buffer, count, at_);
        at_ += count;
        return static_cast<ssize_t>(count);
    }
    bool Send(std::string_view) override { return true; }

private:
    std::string bytes_;
    size_t piece_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    easyeda_receiver::ReceiverServices services;
    services.DataFolder = [](std::string&, std::string& error) {
        error = "no data folder";
        return false;
    };
    services.ReadSettings = [](const std::string&) { return easyeda_receiver::ReceiverSettings{}; };
    services.Log = [](const std::string&, const std::string&) {};
    services.PublishToClipboard = [](const std::string&, std::string&) { return false; };
    services.Dispatch = [](const std::string&, const std::string&) { return easyeda_receiver::ReceiverHandoff{}; };
    services.ProbeWriteAccess = [](const std::string&) { return false; };
    services.ExpandEnvironment = [](const std::string& text) { return text; };
    services.AllowedOrigins = easyeda_receiver::DefaultAllowedOrigins();
    FuzzStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), 1 + data[0] % 64);
    easyeda_receiver::HandleHttpRequest(stream, services);
    return 0;
}
