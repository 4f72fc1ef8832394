#include "platform/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AnsiCodePage.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"

namespace mivra::platform {

namespace {

// ASCII letters and the letter pairs of Windows-1252.
unsigned char FoldAnsi(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            return c;
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAnsi(static_cast<unsigned char>(a[i])) != FoldAnsi(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldAnsi(static_cast<unsigned char>(c)));
    return folded;
}

enum class LineKind { Other, Comment, Section, Entry };

struct Line {
    std::string text;  // as in the file, without its line break
    LineKind kind = LineKind::Other;
    std::string name;   // section name or key, trimmed
    std::string value;  // trimmed, quotes kept
    bool hasValue = false;
};

Line ClassifyLine(std::string text) {
    Line line;
    std::string_view t = TrimAscii(text);
    if (t.empty()) {
        line.kind = LineKind::Other;
    } else if (t.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (t.front() == '[') {
        line.kind = LineKind::Section;
        size_t close = t.find(']');
        line.name = std::string(TrimAscii(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1)));
    } else {
        line.kind = LineKind::Entry;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) {
            line.name = std::string(t);
        } else {
            line.name = std::string(TrimAscii(t.substr(0, eq)));
            line.value = std::string(TrimAscii(t.substr(eq + 1)));
            line.hasValue = true;
        }
    }
    line.text = std::move(text);
    return line;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               SameTime(modified, o.modified);
    }
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modified = st.st_mtim;
    }
    return id;
}

constexpr size_t kNotFound = static_cast<size_t>(-1);

// The parsed lines of one file, and what the cache knows of it.
struct Document {
    FileIdentity identity;
    timespec loadedAt{};  // wall-clock time of the read or write that made it
    // The identity is that of our own replacement, whose modification time
    // no other write can repeat (see StampOfOwnWrite).
    bool ownWrite = false;
    bool unreadable = false;  // the file exists but could not be read
    int batchDepth = 0;       // open batches of the file
    bool dirty = false;       // a batch changed it since it was read or written

    std::vector<Line> lines;
    std::string byteOrderMark;  // a leading UTF-8 mark, kept as it was
    // The file is UTF-16LE text with its byte-order mark; the lines hold it
    // as UTF-8 and it is written back in UTF-16LE.  Otherwise the lines hold
    // the file's bytes, which are in the ANSI code page.
    bool utf16 = false;
    bool crlf = true;
    bool finalLineBreak = true;

    // The line of the first header of each section name (folded), valid
    // while `indexed`; `lastHeader` is the line of the last header.
    std::unordered_map<std::string, size_t> sectionIndex;
    size_t lastHeader = kNotFound;
    bool indexed = false;
};

Document ParseDocument(const std::string& bytes) {
    Document doc;
    size_t pos = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.byteOrderMark = bytes.substr(0, 3);
        pos = 3;
    }
    size_t firstBreak = bytes.find('\n', pos);
    doc.crlf = firstBreak == std::string::npos || (firstBreak > pos && bytes[firstBreak - 1] == '\r');
    doc.finalLineBreak = bytes.size() == pos || bytes.back() == '\n';
    doc.lines.reserve(static_cast<size_t>(std::count(bytes.begin() + static_cast<long>(pos), bytes.end(), '\n')) + 1);
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string text = bytes.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        doc.lines.push_back(ClassifyLine(std::move(text)));
        pos = end + 1;
    }
    return doc;
}

constexpr char kUtf16LeMark[] = "\xFF\xFE";

// The text of a UTF-16LE file (mark included) as UTF-8; false when it is
// not whole UTF-16 (an odd length, an unpaired surrogate).
bool DecodeUtf16LeFile(const std::string& bytes, std::string& text) {
    if (bytes.size() % 2 != 0) return false;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return EncodeUtf8(units, text);
}

// False only when a UTF-16LE document holds text that is not UTF-8, which
// the writes never let in.
bool SerializeDocument(const Document& doc, std::string& bytes) {
    const char* lineBreak = doc.crlf ? "\r\n" : "\n";
    bytes = doc.byteOrderMark;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        bytes += doc.lines[i].text;
        if (i + 1 < doc.lines.size() || doc.finalLineBreak) bytes += lineBreak;
    }
    if (!doc.utf16) return true;
    std::u16string units;
    if (!DecodeUtf8(bytes, units)) return false;
    bytes.assign(kUtf16LeMark, 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return true;
}

// One byte of the ANSI code page as UTF-8; an unassigned byte stands for the
// control character of its value, as the system's conversion gives it.
void AppendAnsiByteAsUtf8(unsigned char byte, std::string& out) {
    int codePoint = Windows1252ToCodePoint(byte);
    if (codePoint < 0) codePoint = byte;
    std::string encoded;
    EncodeUtf8(std::u16string(1, static_cast<char16_t>(codePoint)), encoded);
    out += encoded;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) AppendAnsiByteAsUtf8(static_cast<unsigned char>(c), out);
    return out;
}

// The texts that callers give and get: bytes in the ANSI code page, or UTF-8.
enum class TextForm { Ansi, Utf8 };

// A caller's text in the form the document holds; false when it has none
// there (UTF-8 that is invalid, or that the ANSI code page cannot hold).
bool ToDocumentText(const Document& doc, TextForm form, std::string_view text, std::string& out) {
    if ((form == TextForm::Utf8) == doc.utf16) {
        std::u16string check;
        out = std::string(text);
        return form == TextForm::Ansi || DecodeUtf8(text, check);
    }
    if (form == TextForm::Ansi) {
        out = AnsiToUtf8(text);
        return true;
    }
    std::u16string units;
    return DecodeUtf8(text, units) && EncodeWindows1252(units, out);
}

// A document's text in the caller's form; what the ANSI code page cannot
// hold becomes '?'.
std::string FromDocumentText(const Document& doc, TextForm form, const std::string& text) {
    if ((form == TextForm::Utf8) == doc.utf16) return text;
    if (form == TextForm::Utf8) return AnsiToUtf8(text);
    std::u16string units;
    DecodeUtf8(text, units);
    std::string out;
    out.reserve(units.size());
    for (char16_t unit : units) {
        int byte = CodePointToWindows1252(unit);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

void BuildSectionIndex(Document& doc) {
    doc.sectionIndex.clear();
    doc.lastHeader = kNotFound;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind != LineKind::Section) continue;
        doc.sectionIndex.emplace(FoldedName(doc.lines[i].name), i);
        doc.lastHeader = i;
    }
    doc.indexed = true;
}

// Lines change only through these two, which keep the section index true:
// an insertion behind the last header moves no header, anything else makes
// the index be built again on the next look-up.
void InsertLine(Document& doc, size_t at, Line line) {
    if (doc.indexed) {
        if (doc.lastHeader != kNotFound && at <= doc.lastHeader) {
            doc.indexed = false;
        } else if (line.kind == LineKind::Section) {
            doc.sectionIndex.emplace(FoldedName(line.name), at);
            doc.lastHeader = at;
        }
    }
    doc.lines.insert(doc.lines.begin() + static_cast<long>(at), std::move(line));
}

void EraseLines(Document& doc, size_t from, size_t to) {
    doc.indexed = false;
    doc.lines.erase(doc.lines.begin() + static_cast<long>(from), doc.lines.begin() + static_cast<long>(to));
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int savedErrno = errno;
            close(fd);
            errno = savedErrno;
            return got == 0;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

std::mutex cacheMutex;
std::map<std::string, Document> cache;

// File names of open batches and the path each resolved to, so that reads
// and writes inside a batch need not look at the disk to find their file.
struct BatchName {
    std::string path;
    int count = 0;
};
std::map<std::string, BatchName> batchNames;

timespec WallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// File times are coarse (a clock tick, or seconds on some file systems), so
// a change made within that time of our read could keep size and time.  A
// file changed that recently is read again instead of trusting the cache.
constexpr long kRacyWindowSeconds = 2;

bool CacheStillValid(const Document& doc, const FileIdentity& identity) {
    if (!(doc.identity == identity)) return false;
    if (!identity.exists || doc.ownWrite) return true;
    long long loaded = static_cast<long long>(doc.loadedAt.tv_sec) * 1000000000LL + doc.loadedAt.tv_nsec;
    long long modified = static_cast<long long>(identity.modified.tv_sec) * 1000000000LL + identity.modified.tv_nsec;
    return loaded - modified >= kRacyWindowSeconds * 1000000000LL;
}

// The parsed file, from the cache while the file has not changed, and always
// while a batch of it is open.  A file that cannot be read counts as empty;
// `readable` says whether it was read.
Document& LoadDocument(const std::string& path, bool* readable = nullptr) {
    auto it = cache.find(path);
    if (it != cache.end() && it->second.batchDepth > 0) {
        if (readable) *readable = !it->second.unreadable;
        return it->second;
    }
    FileIdentity identity = IdentityOf(path);
    if (it != cache.end() && CacheStillValid(it->second, identity)) {
        if (readable) *readable = true;
        return it->second;
    }
    std::string bytes;
    timespec loadedAt = WallClockNow();
    bool read = identity.exists && ReadFileBytes(path, bytes);
    bool utf16 = read && bytes.compare(0, 2, kUtf16LeMark) == 0;
    if (utf16) {
        // A broken UTF-16 file is left alone: it reads as empty and refuses
        // writes, which would lose its undecodable parts.
        std::string text;
        read = DecodeUtf16LeFile(bytes, text);
        if (read)
            bytes = std::move(text);
        else
            errno = EILSEQ;
    }
    if (readable) *readable = read || !identity.exists;
    Document doc = read ? ParseDocument(bytes) : Document{};
    doc.utf16 = utf16 && read;
    doc.identity = read ? identity : FileIdentity{};
    doc.unreadable = identity.exists && !read;
    doc.loadedAt = loadedAt;
    return cache[path] = std::move(doc);
}

// The path of a file name: the one its open batch resolved, else as the
// case rule finds it.
std::string ProfilePathOf(const char* fileName) {
    std::string asked = fileName ? fileName : "";
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = batchNames.find(asked);
        if (it != batchNames.end()) return it->second.path;
    }
    return ResolveProfilePath(asked);
}

// A modification time for our own replacement of a file, taken from the
// fine clock.  The kernel stamps every later write with its coarse clock (the
// time of the last tick), which does not hit this value, so a file whose
// time still equals it has not been written since, however soon after us.
timespec StampOfOwnWrite() {
    return WallClockNow();
}

// Replaces the file with the document.  On failure the cached document is
// dropped, so that reads see the file as it stayed; errno tells why.
bool FlushDocument(const std::string& path, Document& doc) {
    std::string bytes;
    bool serialized = SerializeDocument(doc, bytes);
    if (!serialized) errno = EILSEQ;
    timespec stamp = StampOfOwnWrite();
    if (!serialized ||
        ReplaceFileContents(path, bytes.data(), bytes.size(), TargetLink::Follow, &stamp) != ReplaceResult::Replaced) {
        int savedErrno = errno;
        cache.erase(path);
        errno = savedErrno;
        return false;
    }
    doc.loadedAt = WallClockNow();
    doc.identity = IdentityOf(path);
    // A file system that keeps coarser times than the stamp falls back to
    // the recent-change rule.
    doc.ownWrite = doc.identity.exists && SameTime(doc.identity.modified, stamp);
    doc.unreadable = false;
    doc.dirty = false;
    return true;
}

size_t FindSection(Document& doc, std::string_view name, size_t from = 0) {
    if (from == 0) {
        if (!doc.indexed) BuildSectionIndex(doc);
        auto it = doc.sectionIndex.find(FoldedName(name));
        return it == doc.sectionIndex.end() ? kNotFound : it->second;
    }
    for (size_t i = from; i < doc.lines.size(); ++i)
        if (doc.lines[i].kind == LineKind::Section && SameName(doc.lines[i].name, name)) return i;
    return kNotFound;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Document& doc, size_t header) {
    size_t i = header + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != LineKind::Section) ++i;
    return i;
}

size_t FindKey(const Document& doc, size_t header, std::string_view key) {
    size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i)
        if (doc.lines[i].kind == LineKind::Entry && SameName(doc.lines[i].name, key)) return i;
    return kNotFound;
}

std::string StripQuotes(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

void AppendListName(std::string& list, const std::string& name) {
    if (name.empty()) return;
    list += name;
    list += '\0';
}

struct ReadResult {
    std::string text;  // a list ends with its extra NUL
    bool list = false;
};

// A read in the document's own texts; `answered` is false when a key was
// asked for and the default is to be given.
ReadResult ReadDocument(Document& doc, const char* section, const char* key, bool& answered) {
    ReadResult result;
    answered = true;
    if (!section) {
        result.list = true;
        for (const Line& line : doc.lines)
            if (line.kind == LineKind::Section) AppendListName(result.text, line.name);
        result.text += '\0';
        return result;
    }
    std::string_view sectionName = TrimAscii(section);
    size_t header = FindSection(doc, sectionName);
    if (!key) {
        result.list = true;
        if (header != kNotFound) {
            size_t end = SectionEnd(doc, header);
            for (size_t i = header + 1; i < end; ++i)
                if (doc.lines[i].kind == LineKind::Entry) AppendListName(result.text, doc.lines[i].name);
        }
        result.text += '\0';
        return result;
    }
    if (*key == '\0') return result;
    size_t entry = header == kNotFound ? kNotFound : FindKey(doc, header, TrimAscii(key));
    if (entry != kNotFound && doc.lines[entry].hasValue)
        result.text = StripQuotes(doc.lines[entry].value);
    else
        answered = false;
    return result;
}

// A read with the caller's texts in `form`.  A section or key name that the
// document cannot hold names nothing there.
ReadResult ReadLocked(const char* section, const char* key, const char* defaultValue, const std::string& path,
                      TextForm form = TextForm::Ansi) {
    Document& doc = LoadDocument(path);
    std::string sectionText, keyText;
    bool named = (!section || ToDocumentText(doc, form, section, sectionText)) &&
                 (!key || ToDocumentText(doc, form, key, keyText));
    bool answered = false;
    ReadResult result;
    if (named) {
        result = ReadDocument(doc, section ? sectionText.c_str() : nullptr, key ? keyText.c_str() : nullptr, answered);
        result.text = FromDocumentText(doc, form, result.text);
    } else if (!key) {
        result.list = true;
        result.text += '\0';
        answered = true;
    }
    if (!answered && defaultValue) {
        std::string_view def(defaultValue);
        while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
        result.text = std::string(def);
    }
    return result;
}

// Applies one write to the document; false when it changes nothing.
bool ApplyWrite(Document& doc, const char* section, const char* key, const char* value) {
    std::string sectionName(TrimAscii(section));
    size_t header = FindSection(doc, sectionName);
    if (!key) {
        if (header == kNotFound) return false;
        while (header != kNotFound) {
            EraseLines(doc, header, SectionEnd(doc, header));
            header = FindSection(doc, sectionName, header);
        }
        return true;
    }
    std::string keyName(TrimAscii(key));
    size_t entry = header == kNotFound ? kNotFound : FindKey(doc, header, keyName);
    if (!value) {
        if (entry == kNotFound) return false;
        EraseLines(doc, entry, entry + 1);
    } else if (entry != kNotFound) {
        const Line& old = doc.lines[entry];
        if (old.hasValue && old.value == value) return false;
        // An entry's name never starts a header or a comment, so the line
        // stays an entry and the section index holds.
        doc.lines[entry] = ClassifyLine(old.name + "=" + value);
    } else if (header != kNotFound) {
        size_t insertAt = header + 1;
        size_t end = SectionEnd(doc, header);
        for (size_t i = header + 1; i < end; ++i)
            if (doc.lines[i].kind == LineKind::Entry) insertAt = i + 1;
        InsertLine(doc, insertAt, ClassifyLine(keyName + "=" + value));
    } else {
        InsertLine(doc, doc.lines.size(), ClassifyLine("[" + sectionName + "]"));
        InsertLine(doc, doc.lines.size(), ClassifyLine(keyName + "=" + value));
        doc.finalLineBreak = true;
    }
    return true;
}

bool HasLineBreak(const char* text) {
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

std::string FoldedAscii(std::string_view s) {
    std::string folded(s);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return folded;
}

}  // namespace

std::string ResolveProfilePath(const std::string& fileName) {
    struct stat st {};
    if (fileName.empty() || stat(fileName.c_str(), &st) == 0) return fileName;
    size_t slash = fileName.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : fileName.substr(0, slash));
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return fileName;
    std::string wanted = FoldedAscii(name);
    std::string match;
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        if (FoldedAscii(entry->d_name) == wanted) {
            match = entry->d_name;
            ++matches;
        }
    }
    closedir(dir);
    if (matches != 1) return fileName;
    return slash == std::string::npos ? match : fileName.substr(0, slash + 1) + match;
}

std::string GetPrivateProfileText(const char* section, const char* key, const char* defaultValue,
                                  const char* fileName) {
    std::string path = ProfilePathOf(fileName);
    std::lock_guard<std::mutex> lock(cacheMutex);
    return ReadLocked(section, key, defaultValue, path, TextForm::Ansi).text;
}

bool FindPrivateProfileValue(const char* section, const char* key, const char* fileName, std::string& value) {
    value.clear();
    if (!section || !key || !*key) return false;
    std::string path = ProfilePathOf(fileName);
    std::lock_guard<std::mutex> lock(cacheMutex);
    Document& doc = LoadDocument(path);
    std::string sectionText, keyText;
    if (!ToDocumentText(doc, TextForm::Ansi, section, sectionText) ||
        !ToDocumentText(doc, TextForm::Ansi, key, keyText))
        return false;
    size_t header = FindSection(doc, TrimAscii(sectionText));
    size_t entry = header == kNotFound ? kNotFound : FindKey(doc, header, TrimAscii(keyText));
    if (entry == kNotFound || !doc.lines[entry].hasValue) return false;
    value = FromDocumentText(doc, TextForm::Ansi, StripQuotes(doc.lines[entry].value));
    return true;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* fileName) {
    if (!out || size == 0) return 0;
    ReadResult result;
    {
        std::string path = ProfilePathOf(fileName);
        std::lock_guard<std::mutex> lock(cacheMutex);
        result = ReadLocked(section, key, defaultValue, path);
    }
    const std::string& text = result.text;
    if (!result.list) {
        size_t length = text.size() < size ? text.size() : size - 1;
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
        return static_cast<uint32_t>(length);
    }
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    if (text.size() <= size) {
        std::memcpy(out, text.data(), text.size());
        return static_cast<uint32_t>(text.size() - 1);
    }
    std::memcpy(out, text.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

namespace {

// Turns an ANSI document into a UTF-16LE one, which can hold every text.
void ConvertDocumentToUtf16(Document& doc) {
    for (Line& line : doc.lines) line = ClassifyLine(AnsiToUtf8(line.text));
    doc.byteOrderMark.clear();
    doc.utf16 = true;
    doc.indexed = false;
}

bool WriteInForm(const char* section, const char* key, const char* value, const char* fileName, TextForm form) {
    if (!fileName || !*fileName) {
        errno = EINVAL;
        return false;
    }
    std::string path = ProfilePathOf(fileName);
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!section) {
        if (key || value) {
            errno = EINVAL;
            return false;
        }
        // An open batch keeps its document: it is what the file will hold.
        auto it = cache.find(path);
        if (it != cache.end() && it->second.batchDepth == 0) cache.erase(it);
        return true;
    }
    // A line break would let a value start new keys or sections.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        errno = EINVAL;
        return false;
    }
    bool readable = false;
    Document& doc = LoadDocument(path, &readable);
    if (!readable) return false;
    if (!doc.dirty && doc.identity.exists && access(path.c_str(), W_OK) != 0) return false;
    std::string texts[3];
    const char* given[3] = {section, key, value};
    auto convert = [&] {
        for (int i = 0; i < 3; ++i)
            if (given[i] && !ToDocumentText(doc, form, given[i], texts[i])) return false;
        return true;
    };
    if (!convert()) {
        // Only UTF-8 that the ANSI code page cannot hold gets here; invalid
        // UTF-8 is refused.
        std::u16string check;
        for (const char* text : given)
            if (text && !DecodeUtf8(text, check)) {
                errno = EILSEQ;
                return false;
            }
        ConvertDocumentToUtf16(doc);
        doc.dirty = true;
        convert();
    }
    if (!ApplyWrite(doc, texts[0].c_str(), key ? texts[1].c_str() : nullptr, value ? texts[2].c_str() : nullptr) &&
        !doc.dirty)
        return true;
    if (doc.batchDepth > 0) {
        doc.dirty = true;
        return true;
    }
    return FlushDocument(path, doc);
}

}  // namespace

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
    return WriteInForm(section, key, value, fileName, TextForm::Ansi);
}

bool WritePrivateProfileStringUtf8(const char* section, const char* key, const char* value, const char* fileName) {
    return WriteInForm(section, key, value, fileName, TextForm::Utf8);
}

std::string GetPrivateProfileTextUtf8(const char* section, const char* key, const char* defaultValue,
                                      const char* fileName) {
    std::string path = ProfilePathOf(fileName);
    std::lock_guard<std::mutex> lock(cacheMutex);
    return ReadLocked(section, key, defaultValue, path, TextForm::Utf8).text;
}

IniWriteBatch::IniWriteBatch(const char* fileName) : asked_(fileName ? fileName : "") {
    path_ = ProfilePathOf(asked_.c_str());
    std::lock_guard<std::mutex> lock(cacheMutex);
    ++LoadDocument(path_).batchDepth;
    BatchName& name = batchNames[asked_];
    name.path = path_;
    ++name.count;
}

IniWriteBatch::~IniWriteBatch() {
    if (open_) Commit();
}

bool IniWriteBatch::Commit() {
    if (!open_) return committed_;
    open_ = false;
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto name = batchNames.find(asked_);
    if (name != batchNames.end() && --name->second.count == 0) batchNames.erase(name);
    Document& doc = cache[path_];
    if (--doc.batchDepth > 0 || !doc.dirty) return committed_ = true;
    return committed_ = FlushDocument(path_, doc);
}

}  // namespace mivra::platform
