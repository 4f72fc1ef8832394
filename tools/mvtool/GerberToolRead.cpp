// Helpers of the subcommands that read a Gerber layer for a tool.

#include <charconv>

#include "app/gerber/CNCGerber.h"
#include "tools/mvtool/Commands.h"

// Sorts command-line words into an input and an output path, parses bounded numbers and
// comma-separated lists, and loads a Gerber layer; failures go back to the caller and nothing is
// printed. ReadNumberList passes each item through ReadNumber, so both accept the same number
// syntax. TakeFileArgument returns whether error is empty, so error must be empty on entry.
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
    // The whole text must be consumed, so "8mil" fails, as does an empty text; "nan" parses but
    // fails the range comparisons.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low && value <= high;
}

bool ReadNumberList(const std::string& text, double low, double high, std::vector<double>& values,
                    std::vector<std::string>* items) {
    size_t begin = 0;
    // With <=, a trailing comma yields an empty last item: for "8," begin reaches 2, the text's
    // size, and the list is refused with 8 already in values.
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(begin, end - begin);
        double value;
        if (!ReadNumber(item, low, high, value)) return false;
        values.push_back(value);
        if (items) items->push_back(item);
        begin = end + 1;
    }
    return !values.empty();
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
