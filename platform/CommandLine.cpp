/*
 * Builds one Windows-style command line from separate arguments and takes such a text apart again.
 * Quoting and splitting must agree on one rule: backslashes are special only in front of a double
 * quote. The program name stands outside that rule, so building, skipping and splitting each treat
 * it apart from the later words. All functions work on their arguments alone and keep no state.
 */
#include "platform/CommandLine.h"

namespace mivra::platform {

namespace {

bool NeedsQuotes(std::string_view text) {
    // An empty argument needs quotes too, as it would otherwise vanish between two blanks.
    return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Length of "name=" when the argument has that form, else 0.
size_t NamePrefixLength(std::string_view argument) {
    size_t i = 0;
    while (i < argument.size() && IsNameChar(argument[i])) ++i;
    // A leading '=' or a character outside the name set before the '=' means this is no name=value
    // argument, and it is quoted as a whole.
    if (i == 0 || i >= argument.size() || argument[i] != '=') return 0;
    return i + 1;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            // The run is held back until the next character shows whether it must be doubled. One
            // backslash before a quote is written as three, so that splitting gives back one
            // backslash and a literal quote.
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quote.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote must not be escaped by trailing backslashes.
    out.append(backslashes * 2, '\\');
    out += '"';
}

}  // namespace

std::string QuoteWindowsArgument(std::string_view argument) {
    if (!NeedsQuotes(argument)) return std::string(argument);
    std::string out;
    AppendQuoted(out, argument);
    return out;
}

std::string BuildWindowsCommandLine(int argc, const char* const* argv) {
    std::string line;
    // The program name is skipped without escape rules, so it carries no
    // quote of its own (a Windows file name cannot hold one).
    line += '"';
    if (argc > 0 && argv && argv[0]) {
        for (const char* p = argv[0]; *p; ++p)
            if (*p != '"') line += *p;
    }
    line += '"';
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i]) break;
        std::string_view argument(argv[i]);
        line += ' ';
        size_t prefix = NamePrefixLength(argument);
        if (prefix > 0) {
            line.append(argument.substr(0, prefix));
            // The value is quoted even when it has no blanks: x=1 becomes x="1", and file=a b
            // becomes file="a b" rather than "file=a b".
            AppendQuoted(line, argument.substr(prefix));
        } else {
            line += QuoteWindowsArgument(argument);
        }
    }
    return line;
}

// Backslashes have no meaning here. If a quote is never closed, the whole text counts as the
// program name and the result is empty. The result points into the caller's text and must not
// outlive it.
std::string_view SkipProgramName(std::string_view commandLine) {
    size_t i = 0;
    bool inQuotes = false;
    for (; i < commandLine.size(); ++i) {
        char c = commandLine[i];
        if (c == '"')
            inQuotes = !inQuotes;
        else if ((c == ' ' || c == '\t') && !inQuotes)
            break;
    }
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    return commandLine.substr(i);
}

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    auto isBlank = [&line](size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };
    // The program name.
    std::string name;
    if (i < line.size() && line[i] == '"') {
        // The search starts behind the opening quote. Without a closing one, the rest of the line
        // is the name.
        size_t close = line.find('"', 1);
        name = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !isBlank(i)) name += line[i++];
    }
    // Pushed even when empty, so the result has at least one word.
    words.push_back(std::move(name));
    for (;;) {
        while (isBlank(i)) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(i))) {
            char c = line[i];
            if (c == '\\') {
                size_t backslashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    // Three backslashes give one and a literal quote. Two also give one, but the
                    // quote stays unread and the next round treats it as a grouping quote.
                    word.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(backslashes, '\\');
                }
            } else if (c == '"') {
                ++i;
                // The line p "a""b c" gives a"b and c after the program name: the doubled quote
                // ends the quoted part, so the blank after b separates words.
                if (quoted && i < line.size() && line[i] == '"') {
                    word += '"';
                    ++i;
                    quoted = false;
                } else {
                    quoted = !quoted;
                }
            } else {
                word += c;
                ++i;
            }
        }
        // A word that is only "" is pushed as an empty word, the counterpart of quoting empty
        // arguments.
        words.push_back(std::move(word));
    }
    return words;
}

// An empty list gives an empty text. The result needs a program name in front before splitting,
// because the first word is read without escapes.
std::string QuoteJoinWindows(const std::vector<std::string>& words) {
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += QuoteWindowsArgument(words[i]);
    }
    return line;
}

}  // namespace mivra::platform
