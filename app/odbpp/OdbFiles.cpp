/*
 * Finds, reads and splits the text files of a job. OdbPath joins the parts and looks the result up
 * ignoring case, ReadOdbTextFile loads the bytes whole, and SplitOdbLines cuts them into views
 * that the trimming, prefix and number helpers then work on without copying. Those views point
 * into the caller's text, which must stay alive and unchanged while they are used.
 */
#include "app/odbpp/OdbFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "app/core/AsciiText.h"
#include "app/core/FileSystem.h"
#include "app/core/Utf8Files.h"

std::string OdbPath(std::initializer_list<std::string_view> parts) {
    std::string path;
    for (std::string_view part : parts) {
        // No separator goes before the first part or after one that already ends in a slash, so
        // "job/" and "steps" give "job/steps".
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        path += part;
    }
    return FindPathIgnoringAsciiCase(path);
}

bool ReadOdbTextFile(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) return false;
    char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before the stream is closed.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool OdbFileExists(const std::string& path) {
    uint32_t attributes = Utf8GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

OdbLines SplitOdbLines(std::string_view text) {
    OdbLines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is skipped as one break, so "a\r\n\nb" gives "a", an empty line and "b".
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string_view SkipBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int ReadDecimalInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps long digit runs from overflowing, yet still lets
        // a minus sign reach INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

void CopyToField(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(field, length);
    field[length] = '\0';
}

namespace {

std::string_view WithoutClosingSeparators(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return path;
}

}  // namespace

std::string LastPathPart(std::string_view path) {
    path = WithoutClosingSeparators(path);
    size_t separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string ParentPath(std::string_view path) {
    path = WithoutClosingSeparators(path);
    // "a/b/" gives "a", "/a" gives "/", and a lone "a" gives an empty parent.
    size_t separator = path.find_last_of("/\\");
    if (separator == std::string_view::npos) return {};
    return std::string(separator == 0 ? path.substr(0, 1) : path.substr(0, separator));
}
