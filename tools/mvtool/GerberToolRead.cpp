// Helpers of the subcommands that read a Gerber layer for a tool.

#include <charconv>

#include "app/gerber/CNCGerber.h"
#include "tools/mvtool/Commands.h"

bool TakeFileArgument(const std::string& argument, std::string& input, std::string& output, std::string& error) {
    if (!argument.empty() && argument[0] == '-') {
        error = "unknown option: " + argument;
    } else if (input.empty()) {
        input = argument;
    } else if (output.empty()) {
        output = argument;
    } else {
        error = "too many arguments: " + argument;
    }
    return error.empty();
}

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
