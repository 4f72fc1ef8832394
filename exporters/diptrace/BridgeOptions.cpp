/*
 * Turns command-line words into BridgeOptions and builds the command line for a worker process.
 * The two directions must agree: an option that WorkerArguments emits has to be one that
 * ParseBridgeOptions accepts, with its value as the next word. Numbers pass through ParseUnsigned,
 * and malformed input ends in a BridgeError.
 */
#include "exporters/diptrace/BridgeOptions.h"

#include <sys/stat.h>

#include <cctype>
#include <limits>
#include <stdexcept>

#include "exporters/diptrace/BridgeError.h"

namespace diptrace_bridge {

namespace {

const char* const kUnknown =
    "Unknown Bridge option. Use --pid <PCB PID> [--export-only], --validate <job>, or --recover.";

// std::stoul and std::stoull as the Windows library reads them (unsigned
// long being 32 bits there), with its standard failure texts.
std::uint64_t ParseUnsigned(const std::string& text, bool thirtyTwoBits) {
    const char* name = thirtyTwoBits ? "stoul" : "stoull";
    unsigned long long value = 0;
    try {
        value = std::stoull(text);
    } catch (const std::invalid_argument&) {
        throw BridgeError(std::string("invalid ") + name + " argument");
    } catch (const std::out_of_range&) {
        throw BridgeError(std::string(name) + " argument out of range");
    }
    size_t first = text.find_first_not_of(" \t\n\v\f\r");
    // stoull accepts a minus sign and wraps the value, so the sign must be found in the text,
    // behind the same white space that stoull skips.
    bool negative = first != std::string::npos && text[first] == '-';
    if (thirtyTwoBits) {
        if (!negative && value > std::numeric_limits<std::uint32_t>::max())
            throw BridgeError(std::string(name) + " argument out of range");
        // Keeps the low 32 bits. "-1" is read as 18446744073709551615, escapes the range check as
        // negative and becomes 4294967295, whereas "4294967296" has already been refused.
        value &= 0xFFFFFFFFULL;
    }
    return value;
}

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void ParseBridgeOptions(const std::vector<std::string>& words, std::uint32_t parentPid, BridgeOptions& options) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Takes the next word and advances i, so the loop does not read the value as an option.
        // The word is taken as it is, even if it starts with "--": "--run --quiet" sets Run to
        // "--quiet". A missing value gives the same error as an unknown option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= words.size()) throw BridgeError(kUnknown);
            return words[++i];
        };
        if (word == "--quiet")
            options.Quiet = true;
        else if (word == "--export-only")
            options.ExportOnly = true;
        else if (word == "--recover")
            options.Recover = true;
        else if (word == "--worker")
            options.Worker = true;
        else if (word == "--cam350")
            options.Cam350 = true;
        else if (word == "--odb81")
            options.Odb81 = true;
        else if (word == "--pid")
            options.Pid = static_cast<std::uint32_t>(ParseUnsigned(value(), true));
        else if (word == "--parent")
            options.Parent = static_cast<std::uint32_t>(ParseUnsigned(value(), true));
        else if (word == "--stamp")
            options.Stamp = ParseUnsigned(value(), false);
        else if (word == "--run")
            options.Run = value();
        else if (word == "--title")
            options.Title = value();
        else if (word == "--settings")
            options.Settings = value();
        else if (word == "--validate")
            options.Validate = value();
        else if (word == "--validate-snapshot")
            options.ValidateSnapshot = value();
        else if (words.size() == 1 && IsExistingFile(word)) {
            // A file path is accepted only as the sole word, after the option names have been
            // tried. No process is named in that form, so the parent's id is used.
            options.Snapshot = word;
            options.Pid = parentPid;
        } else {
            throw BridgeError(kUnknown);
        }
    }
}

// The first word is the program itself, which ParseBridgeOptions does not expect in its list.
// --parent carries launcherPid, not options.Parent, because the launcher is the new worker's
// parent. The title is passed even when empty, keeping each option paired with a value, while
// empty settings are left out together with their option.
std::vector<std::string> WorkerArguments(const BridgeOptions& options, const std::string& program,
                                         std::uint32_t launcherPid) {
    std::vector<std::string> words{program,    "--worker",
                                   "--pid",    std::to_string(options.Pid),
                                   "--stamp",  std::to_string(options.Stamp),
                                   "--parent", std::to_string(launcherPid),
                                   "--run",    options.Run,
                                   "--title",  options.Title};
    if (options.Quiet) words.push_back("--quiet");
    if (options.ExportOnly) words.push_back("--export-only");
    if (!options.Settings.empty()) {
        words.push_back("--settings");
        words.push_back(options.Settings);
    }
    if (options.Cam350) words.push_back("--cam350");
    if (options.Odb81) words.push_back("--odb81");
    return words;
}

}  // namespace diptrace_bridge
