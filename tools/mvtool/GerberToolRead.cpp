// Helpers of the subcommands that compute tool paths of a Gerber layer.

#include <charconv>

#include "app/gerber/CNCGerber.h"
#include "tools/mvtool/Commands.h"

bool ReadNumber(const std::string& text, double low, double high, double& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low && value <= high;
}

std::unique_ptr<CNCGerber> ReadGerberForTool(const std::string& path, double dpi, double toolDots, std::string& error) {
    std::unique_ptr<CNCGerber> reader;
    try {
        reader = std::make_unique<CNCGerber>(path, true, false);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    if (!reader->Parse(dpi, toolDots, false, false, 0, false) || !reader->Layer()) {
        error = "cannot read " + path + (reader->failureText.empty() ? "" : ": " + reader->failureText);
        return nullptr;
    }
    return reader;
}
