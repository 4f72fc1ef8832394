/*
 * Turns request and reply fields into lines through the shared automation coding, bytes into
 * hexadecimal text and back, and a process id into the path of its socket.
 */
#include "exporters/diptrace/NativeUiWire.h"

#include "bridgecommon/AutomationWire.h"
#include "platform/RuntimeFolder.h"

namespace native_ui {

std::string JoinFields(const std::vector<std::string>& fields) {
    return bridge_automation::wire::Join(fields);
}

std::vector<std::string> SplitFields(std::string_view line) {
    return bridge_automation::wire::Split(line);
}

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The byte is taken unsigned so that 0xE9 shifts to 14 and picks 'e'; a negative char would
    // index before the table.
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool FromHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An odd length returns earlier and leaves `bytes` as it was. A bad digit further on leaves
    // the pairs decoded so far, so the output counts only on true.
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string NativeUiSocketPath(unsigned long pid) {
    std::string folder = mivra::platform::RuntimeSubfolder("native-ui");
    if (folder.empty()) return {};
    return folder + "/" + std::to_string(pid);
}

}  // namespace native_ui
