/*
 * Keeps a registry in two JSON files, one for each root. Opening a key or changing anything loads
 * the whole hive: JsonReader turns the text into a Json tree and ValueFromJson turns its members
 * into typed byte values. Changes are made on that fresh copy and SaveHive writes the whole file
 * anew, while a RegistryKey goes on reading the copy it was opened with. Paths and names are
 * matched by their AsciiUpper form, and the first spelling is kept for output. A hive that could
 * not be understood is marked unreadable, and the changing functions refuse it so that its file is
 * not overwritten.
 */
#include "platform/Registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/AnsiCodePage.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"
#include "platform/Environment.h"
#include "platform/ShellFolders.h"
#include "platform/StaleTemporaries.h"

namespace mivra::platform {

// A key of a hive: its path as first spelled and its values by folded name.
struct RegistryKeyEntry {
    std::string path;
    // The pair holds the name as it was spelled and the value; the map key is only for matching.
    std::map<std::string, std::pair<std::string, RegistryValue>> values;
};

struct RegistryHive {
    // False when the file exists but could not be opened or parsed. Reading then sees an empty
    // hive, and changes are refused.
    bool readable = true;
    // The map is sorted, so all keys below a path stand together, starting at the path plus a
    // backslash. A parent need not have an entry of its own.
    std::map<std::string, RegistryKeyEntry> keys;  // by folded path
};

namespace {

// Bounds the recursion of ReadValue. A hive needs depth 4 at most: document 0, key 1, value 2,
// list 3 and the texts in the list 4.
constexpr int kMaxJsonDepth = 16;

// A key path without separators at its ends and with no empty parts.
std::string CleanPath(const std::string& path) {
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('\\', i);
        if (end == std::string::npos) end = path.size();
        if (end > i) {
            if (!out.empty()) out += '\\';
            out.append(path, i, end - i);
        }
        i = end + 1;
    }
    return out;
}

// Only the 32-bit view of the local machine root is redirected, and there only the Software
// branch: Software\Vendor becomes Software\WOW6432Node\Vendor. A path that already names the
// redirected branch stays as it is, so it is not redirected twice.
std::string ResolvePath(RegistryRoot root, const std::string& path, RegistryView view) {
    std::string clean = CleanPath(path);
    if (root != RegistryRoot::LocalMachine || view != RegistryView::Registry32) return clean;
    std::string folded = AsciiUpper(clean);
    // The comparison includes the backslash, so a key such as SoftwareX is not taken for the
    // Software branch.
    if (folded != "SOFTWARE" && folded.rfind("SOFTWARE\\", 0) != 0) return clean;
    if (folded == "SOFTWARE\\WOW6432NODE" || folded.rfind("SOFTWARE\\WOW6432NODE\\", 0) == 0) return clean;
    // 8 is the length of "SOFTWARE"; cutting the unfolded path there keeps the caller's spelling
    // on both sides.
    return clean.substr(0, 8) + "\\WOW6432Node" + clean.substr(8);
}

// --- UTF-8 and UTF-16LE ----------------------------------------------------

void AppendUnit(std::string& out, uint32_t unit) {
    // The low byte goes first: the unit 0x20AC is stored as AC 20.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// UTF-16LE of a UTF-8 text, without a terminator; false for bad UTF-8.
bool Utf16FromUtf8(const std::string& text, std::string& out) {
    std::u16string units;
    if (!DecodeUtf8(text, units)) return false;
    for (char16_t unit : units) AppendUnit(out, unit);
    return true;
}

// UTF-8 of UTF-16LE units up to the first 0 unit (or the end); false for an
// odd size or a lone surrogate.
bool Utf8FromUtf16(const std::string& data, std::string& out, size_t* consumedUnits = nullptr) {
    if (data.size() % 2 != 0) return false;
    std::u16string units;
    for (size_t k = 0; k + 1 < data.size(); k += 2) {
        char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>(data[k]) | (static_cast<unsigned char>(data[k + 1]) << 8));
        // The terminator is not counted in consumedUnits, so a caller can tell from the count
        // whether anything follows it.
        if (unit == 0) break;
        units.push_back(unit);
    }
    std::string text;
    // The text is encoded on the side and added only on success, so a failure leaves `out`
    // untouched.
    if (!EncodeUtf8(units, text)) return false;
    out += text;
    if (consumedUnits) *consumedUnits = units.size();
    return true;
}

// --- a small JSON reader and writer -----------------------------------------

struct Json {
    // The kind says which of the fields below holds the value; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    uint64_t number = 0;
    std::string text;
    std::vector<Json> items;
    // An object's members: names and values side by side (a pair would
    // need the complete type).
    std::vector<std::string> memberNames;
    // Always as long as memberNames, with the value of memberNames[i] at index i. Repeated names
    // are kept in file order.
    std::vector<Json> memberValues;
};

// A recursive-descent reader that moves pos_ forward over the text. A false from any method ends
// the whole read, and the output may then be half filled. It keeps only a reference, so the text
// must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool ReadDocument(Json& out) {
        std::u16string units;
        // The whole text is checked as UTF-8 before parsing, which lets ReadString copy bytes one
        // by one without looking at multi-byte sequences.
        if (!DecodeUtf8(text_, units) || !ReadValue(out, 0)) return false;
        SkipBlanks();
        // Anything but blanks after the value makes the document invalid.
        return pos_ == text_.size();
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Blanks are skipped even when the character is not there; the character itself is consumed
    // only on a match.
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool ReadWord(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // Nothing checks that the word ends here: in "truex" the x is left over and fails at the
        // next expected comma, bracket or end. A text with fewer characters left than the word
        // simply compares unequal.
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    bool ReadHex4(uint32_t& value) {
        if (pos_ + 4 > text_.size()) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text_[pos_++];
            // Each digit moves the earlier ones up by four bits: 20aC gives 0x20AC.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Appends to `out`, so callers pass an empty string. Leaves pos_ just behind the closing
    // quote.
    bool ReadString(std::string& out) {
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '"') return false;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) return false;
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // JSON allows control characters inside a string only as escapes.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);  // the document was checked to be UTF-8
                ++pos_;
                continue;
            }
            if (++pos_ >= text_.size()) return false;
            char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!ReadHex4(unit)) return false;
                    std::u16string units(1, static_cast<char16_t>(unit));
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low = 0;
                        if (!ReadWord("\\u") || !ReadHex4(low)) return false;
                        units.push_back(static_cast<char16_t>(low));
                    }
                    std::string encoded;
                    if (!EncodeUtf8(units, encoded)) return false;
                    out += encoded;
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // Expects a fresh Json, since members, items, text and digits are added to what `out` already
    // holds.
    bool ReadValue(Json& out, int depth) {
        if (depth > kMaxJsonDepth) return false;
        SkipBlanks();
        if (pos_ >= text_.size()) return false;
        char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            out.kind = Json::Object;
            // The empty object is handled apart because the loop demands a member after the brace
            // and after each comma; this also makes a trailing comma an error.
            if (Take('}')) return true;
            do {
                std::string name;
                Json value;
                if (!ReadString(name) || !Take(':') || !ReadValue(value, depth + 1)) return false;
                out.memberNames.push_back(std::move(name));
                out.memberValues.push_back(std::move(value));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++pos_;
            out.kind = Json::Array;
            if (Take(']')) return true;
            do {
                Json value;
                if (!ReadValue(value, depth + 1)) return false;
                out.items.push_back(std::move(value));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out.kind = Json::String;
            return ReadString(out.text);
        }
        if (c >= '0' && c <= '9') {
            // Only whole non-negative numbers: the registry holds no others.
            out.kind = Json::Number;
            // JSON forbids leading zeros: 0 is read, 07 is refused.
            if (c == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') return false;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                uint64_t digit = static_cast<uint64_t>(text_[pos_++] - '0');
                // Tests for overflow before multiplying: 18446744073709551615 still passes, since
                // 1844674407370955161 equals the limit for the digit 5, but with a last digit of 6
                // the limit is one lower and the number is refused.
                if (out.number > (UINT64_MAX - digit) / 10) return false;
                out.number = out.number * 10 + digit;
            }
            return true;
        }
        if (ReadWord("true")) {
            out.kind = Json::Bool;
            out.boolean = true;
            return true;
        }
        if (ReadWord("false")) {
            out.kind = Json::Bool;
            return true;
        }
        // The kind is still Null from the default, so nothing has to be set. Any other text, such
        // as a minus sign, fails here.
        return ReadWord("null");
    }

    const std::string& text_;
    size_t pos_ = 0;
};

void WriteJsonString(std::string& out, const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kDigits[u >> 4];
            out += kDigits[u & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

// --- values in the file ------------------------------------------------------

const std::pair<const char*, uint32_t> kTypeNames[] = {
    {"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
};

std::optional<uint32_t> TypeFromName(const std::string& name) {
    for (const auto& [text, type] : kTypeNames)
        if (name == text) return type;
    return std::nullopt;
}

// Both letter cases are read: 0aFF gives the bytes 0A and FF. Empty text is valid and gives no
// bytes. After a failure `out` may hold the bytes decoded so far.
bool DecodeHex(const std::string& hex, std::string& out) {
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

std::string LittleEndian(uint64_t number, int bytes) {
    std::string out;
    // The lowest byte comes first: 258 in 4 bytes is 02 01 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return out;
}

// Takes the two forms that WriteValueJson produces: a bare string for REG_SZ, or an object with a
// type and either readable data or hex bytes.
bool ValueFromJson(const Json& json, RegistryValue& value) {
    if (json.kind == Json::String) {
        value = RegistryText(json.text);
        // Even an empty text has its two terminator bytes, so empty data can only mean that the
        // conversion failed.
        return !value.data.empty();
    }
    if (json.kind != Json::Object) return false;
    const Json* typeName = nullptr;
    const Json* data = nullptr;
    const Json* hex = nullptr;
    for (size_t i = 0; i < json.memberNames.size(); ++i) {
        const std::string& name = json.memberNames[i];
        const Json& member = json.memberValues[i];
        if (name == "type")
            typeName = &member;
        else if (name == "data")
            data = &member;
        else if (name == "hex")
            hex = &member;
        else
            return false;
    }
    // The last comparison is true when both data and hex are given or when neither is; exactly one
    // must be there.
    if (!typeName || typeName->kind != Json::String || (data != nullptr) == (hex != nullptr)) return false;
    std::optional<uint32_t> type = TypeFromName(typeName->text);
    if (!type) return false;
    value.type = *type;
    // Hex is accepted for every type in the table and its length is not compared with the type, so
    // a REG_DWORD may come out with other than 4 bytes. QueryDword checks the size for that
    // reason.
    if (hex) return hex->kind == Json::String && DecodeHex(hex->text, value.data);
    switch (*type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            if (data->kind != Json::String) return false;
            value = RegistryText(data->text, *type);
            return !value.data.empty();
        case REG_DWORD:
            if (data->kind != Json::Number || data->number > UINT32_MAX) return false;
            value.data = LittleEndian(data->number, 4);
            return true;
        case REG_QWORD:
            if (data->kind != Json::Number) return false;
            value.data = LittleEndian(data->number, 8);
            return true;
        case REG_MULTI_SZ: {
            if (data->kind != Json::Array) return false;
            std::vector<std::string> texts;
            for (const Json& item : data->items) {
                if (item.kind != Json::String) return false;
                texts.push_back(item.text);
            }
            value = RegistryMultiText(texts);
            return !value.data.empty();
        }
        // REG_NONE and REG_BINARY have no readable form and can only be given as hex.
        default:
            return false;
    }
}

void WriteValueJson(std::string& out, const RegistryValue& value) {
    std::string text;
    size_t units = 0;
    // Text is written readably only if reading it back gives the same bytes: the first 0 unit must
    // also be the last. "AB" has 2 units and 6 bytes, and 2 * 2 + 2 matches. Text without a
    // terminator, or with bytes behind it, goes out as hex.
    bool plainText = (value.type == REG_SZ || value.type == REG_EXPAND_SZ) && value.data.size() >= 2 &&
                     Utf8FromUtf16(value.data, text, &units) && units * 2 + 2 == value.data.size();
    if (plainText && value.type == REG_SZ) {
        WriteJsonString(out, text);
        return;
    }
    const char* typeName = "REG_NONE";
    for (const auto& [name, type] : kTypeNames)
        if (type == value.type) typeName = name;
    bool known = std::any_of(std::begin(kTypeNames), std::end(kTypeNames),
                             [&](const auto& entry) { return entry.second == value.type; });
    out += "{\"type\": ";
    WriteJsonString(out, known ? typeName : "REG_NONE");
    if (plainText) {
        out += ", \"data\": ";
        WriteJsonString(out, text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t n = 0;
        // Starts at the highest byte, the last one stored, and shifts it up: 02 01 00 00 gives
        // 258.
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.data[i]);
        out += ", \"data\": " + std::to_string(n);
    } else {
        // The remaining values, among them REG_QWORD and REG_MULTI_SZ, are written as hex although
        // ValueFromJson also reads a number or a list for these two.
        static const char kDigits[] = "0123456789ABCDEF";
        out += ", \"hex\": \"";
        for (char c : value.data) {
            out += kDigits[static_cast<unsigned char>(c) >> 4];
            out += kDigits[static_cast<unsigned char>(c) & 0x0F];
        }
        out += '"';
    }
    out += '}';
}

// --- hive files ------------------------------------------------------------

std::string HivePath(RegistryRoot root) {
    std::string folder = RegistryFolder();
    // Without a folder there is no file: LoadHive then gives an empty readable hive, and SaveHive
    // fails.
    if (folder.empty()) return {};
    return folder + (root == RegistryRoot::LocalMachine ? "/HKEY_LOCAL_MACHINE.json" : "/HKEY_CURRENT_USER.json");
}

// Always returns a hive, never a null pointer; failures show only in `readable`.
std::shared_ptr<RegistryHive> LoadHive(RegistryRoot root) {
    auto hive = std::make_shared<RegistryHive>();
    std::string path = HivePath(root);
    if (path.empty()) return hive;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that does not exist yet is an empty hive that may be written. One that exists but
        // cannot be opened must not be taken for empty, or the next change would replace its
        // contents.
        hive->readable = errno == ENOENT;
        return hive;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // The reader knows no byte order mark and would fail on its first byte.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    Json document;
    if (!JsonReader(text).ReadDocument(document) || document.kind != Json::Object) {
        hive->readable = false;
        return hive;
    }
    for (size_t k = 0; k < document.memberNames.size(); ++k) {
        const std::string& keyPath = document.memberNames[k];
        const Json& values = document.memberValues[k];
        std::string clean = CleanPath(keyPath);
        if (clean.empty() || values.kind != Json::Object) {
            hive->readable = false;
            // One bad key or value discards the keys already read, so callers do not work with
            // half a hive.
            hive->keys.clear();
            return hive;
        }
        // Keys that differ only in case fall together into one entry, which keeps the first
        // spelling and collects the values of all of them.
        RegistryKeyEntry& entry = hive->keys[AsciiUpper(clean)];
        if (entry.path.empty()) entry.path = clean;
        for (size_t i = 0; i < values.memberNames.size(); ++i) {
            const std::string& name = values.memberNames[i];
            const Json& json = values.memberValues[i];
            RegistryValue value;
            if (!ValueFromJson(json, value)) {
                hive->readable = false;
                hive->keys.clear();
                return hive;
            }
            // emplace does not replace, so of two value names that differ only in case the first
            // in the file wins.
            entry.values.emplace(AsciiUpper(name), std::make_pair(name, std::move(value)));
        }
    }
    return hive;
}

bool SaveHive(RegistryRoot root, const RegistryHive& hive) {
    std::string path = HivePath(root);
    if (path.empty()) return false;
    std::string folder = RegistryFolder();
    // Creates the folder and its missing parents from the top down, starting behind the leading
    // slash: for /a/b first /a, then /a/b. Folders that exist are fine, and new ones are open to
    // the user only.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    std::string out = "{";
    bool firstKey = true;
    // The map order makes the output sorted by folded path, whatever the order of the file that
    // was read.
    for (const auto& [folded, entry] : hive.keys) {
        out += firstKey ? "\n  " : ",\n  ";
        firstKey = false;
        WriteJsonString(out, entry.path);
        out += ": {";
        bool firstValue = true;
        for (const auto& [foldedName, named] : entry.values) {
            out += firstValue ? "\n    " : ",\n    ";
            firstValue = false;
            WriteJsonString(out, named.first);
            out += ": ";
            WriteValueJson(out, named.second);
        }
        // A key without values is still written, as {}, since its entry is all that records it.
        out += firstValue ? "}" : "\n  }";
    }
    out += "\n}\n";
    // A writer killed before its rename left its temporary file beside the
    // hive; the next write removes it.
    RemoveStaleTemporaries(path);
    return ReplaceFileContents(path, out.data(), out.size(), TargetLink::Follow) == ReplaceResult::Replaced;
}

bool KeyExists(const RegistryHive& hive, const std::string& foldedPath) {
    // The empty path is the root itself, which exists even in an empty hive.
    if (foldedPath.empty()) return true;
    auto it = hive.keys.lower_bound(foldedPath);
    if (it == hive.keys.end()) return false;
    return it->first == foldedPath || it->first.rfind(foldedPath + "\\", 0) == 0;
}

// The spelling of a key as the hive first names it, part by part.
std::string SpelledPath(const RegistryHive& hive, const std::string& clean) {
    std::string folded = AsciiUpper(clean);
    auto exact = hive.keys.find(folded);
    if (exact != hive.keys.end()) return exact->second.path;
    auto it = hive.keys.lower_bound(folded + "\\");
    // A key that is known only from a key below it takes its spelling from the front of that
    // longer path. The cut at clean.size() relies on folding not changing the length. With no such
    // key the caller's spelling stays.
    if (it != hive.keys.end() && it->first.rfind(folded + "\\", 0) == 0) return it->second.path.substr(0, clean.size());
    return clean;
}

}  // namespace

// The result is UTF-16LE with one terminator: "A" gives 41 00 00 00. Text that is not valid UTF-8
// gives empty data, which ValueFromJson tests for.
RegistryValue RegistryText(const std::string& text, uint32_t type) {
    RegistryValue value;
    value.type = type;
    if (!Utf16FromUtf8(text, value.data)) return {type, {}};
    AppendUnit(value.data, 0);
    return value;
}

RegistryValue RegistryDword(uint32_t number) {
    return {REG_DWORD, LittleEndian(number, 4)};
}

// Each text has its own terminator and one more 0 unit ends the list: "a" and "b" take 10 bytes.
// An empty list is the final unit alone.
RegistryValue RegistryMultiText(const std::vector<std::string>& texts) {
    RegistryValue value;
    value.type = REG_MULTI_SZ;
    for (const std::string& text : texts) {
        if (!Utf16FromUtf8(text, value.data)) return {REG_MULTI_SZ, {}};
        AppendUnit(value.data, 0);
    }
    AppendUnit(value.data, 0);
    return value;
}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, const std::string& path, RegistryView view) {
    std::shared_ptr<RegistryHive> hive = LoadHive(root);
    std::string resolved = ResolvePath(root, path, view);
    if (!KeyExists(*hive, AsciiUpper(resolved))) return std::nullopt;
    RegistryKey key;
    // The key shares ownership of this loaded copy, so it stays usable after the call but does not
    // see later changes; for those it has to be opened again.
    key.hive_ = hive;
    key.path_ = resolved;
    return key;
}

// Walks the keys below this one and takes the next part of each path: under Software, the entries
// Software\A\B and Software\C give A and C. Names come out sorted by folded form, each once.
std::vector<std::string> RegistryKey::SubKeyNames() const {
    // The trailing backslash leaves out the key itself and neighbours whose names merely begin
    // alike. The root has no prefix, so every key of the hive counts.
    std::string prefix = path_.empty() ? std::string() : AsciiUpper(path_) + "\\";
    std::map<std::string, std::string> names;  // folded -> first spelling
    for (auto it = hive_->keys.lower_bound(prefix); it != hive_->keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        // The prefix length of the folded path is used to cut the spelled one, which works because
        // both have the same length.
        std::string rest = it->second.path.substr(prefix.size());
        std::string name = rest.substr(0, rest.find('\\'));
        names.emplace(AsciiUpper(name), name);
    }
    std::vector<std::string> out;
    for (auto& [folded, name] : names) out.push_back(name);
    return out;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> out;
    auto it = hive_->keys.find(AsciiUpper(path_));
    // A key that exists only through the keys below it has no entry, and so no values.
    if (it == hive_->keys.end()) return out;
    for (const auto& [folded, named] : it->second.values) out.push_back(named.first);
    return out;
}

std::optional<RegistryValue> RegistryKey::Query(const std::string& name) const {
    auto it = hive_->keys.find(AsciiUpper(path_));
    if (it == hive_->keys.end()) return std::nullopt;
    auto value = it->second.values.find(AsciiUpper(name));
    if (value == it->second.values.end()) return std::nullopt;
    return value->second.second;
}

std::optional<std::string> RegistryKey::QueryText(const std::string& name) const {
    std::optional<RegistryValue> value = Query(name);
    // REG_EXPAND_SZ text is returned as stored, with its %names% in place;
    // ExpandEnvironmentStrings is a separate step for the caller. The text ends at the first 0
    // unit, and a missing terminator is accepted.
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    std::string text;
    if (!Utf8FromUtf16(value->data, text)) return std::nullopt;
    return text;
}

std::optional<uint32_t> RegistryKey::QueryDword(const std::string& name) const {
    std::optional<RegistryValue> value = Query(name);
    // A value given as hex may carry the type with another length, so the size is checked before
    // four bytes are read.
    if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::nullopt;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value->data[i]);
    return n;
}

bool RegistrySetValue(RegistryRoot root, const std::string& path, RegistryView view, const std::string& name,
                      const RegistryValue& value) {
    // Works on a fresh load and not on the copy of an open RegistryKey, so earlier saved changes
    // are kept when the whole file is written.
    std::shared_ptr<RegistryHive> hive = LoadHive(root);
    std::string resolved = ResolvePath(root, path, view);
    // The empty path is the root, which has no entry to hold values. An unreadable hive is refused
    // because saving would replace its file with what little was loaded.
    if (!hive->readable || resolved.empty()) return false;
    std::string spelled = SpelledPath(*hive, resolved);
    RegistryKeyEntry& entry = hive->keys[AsciiUpper(spelled)];
    if (entry.path.empty()) entry.path = spelled;
    auto existing = entry.values.find(AsciiUpper(name));
    // Setting an existing value under another letter case changes its data but keeps the spelling
    // it already has.
    std::string spelledName = existing == entry.values.end() ? name : existing->second.first;
    entry.values[AsciiUpper(name)] = {spelledName, value};
    return SaveHive(root, *hive);
}

bool RegistryDeleteValue(RegistryRoot root, const std::string& path, RegistryView view, const std::string& name) {
    std::shared_ptr<RegistryHive> hive = LoadHive(root);
    std::string resolved = ResolvePath(root, path, view);
    if (!hive->readable || resolved.empty()) return false;
    auto key = hive->keys.find(AsciiUpper(resolved));
    // Deleting a value that is not there is reported as false, and the file is not written. The
    // key stays even when its last value goes.
    if (key == hive->keys.end() || key->second.values.erase(AsciiUpper(name)) == 0) return false;
    return SaveHive(root, *hive);
}

bool RegistryCreateKey(RegistryRoot root, const std::string& path, RegistryView view) {
    std::shared_ptr<RegistryHive> hive = LoadHive(root);
    std::string resolved = ResolvePath(root, path, view);
    if (!hive->readable || resolved.empty()) return false;
    // An existing key counts as success without touching the file, so its spelling stays as it
    // was.
    if (KeyExists(*hive, AsciiUpper(resolved))) return true;
    hive->keys[AsciiUpper(resolved)].path = resolved;
    return SaveHive(root, *hive);
}

bool RegistryDeleteTree(RegistryRoot root, const std::string& path, RegistryView view) {
    std::shared_ptr<RegistryHive> hive = LoadHive(root);
    std::string resolved = ResolvePath(root, path, view);
    if (!hive->readable || resolved.empty()) return false;
    std::string folded = AsciiUpper(resolved);
    if (!KeyExists(*hive, folded)) return true;
    hive->keys.erase(folded);
    // Removes everything below the key. The backslash in the prefix protects neighbours: deleting
    // A\B leaves A\BC alone. erase returns the next entry, as the erased iterator must not be
    // advanced.
    for (auto it = hive->keys.lower_bound(folded + "\\");
         it != hive->keys.end() && it->first.rfind(folded + "\\", 0) == 0;)
        it = hive->keys.erase(it);
    return SaveHive(root, *hive);
}

std::string RegistryFolder() {
    const char* folder = EnvironmentValue("MIVRA_REGISTRY_DIR");
    // A relative folder in the variable is ignored, because SaveHive creates the parents from the
    // leading slash on.
    if (folder && folder[0] == '/') return folder;
    std::string local = SpecialFolderPath(CSIDL_LOCAL_APPDATA, false);
    return local.empty() ? std::string() : local + "/Mivra VRKE/Registry";
}

// Replaces %NAME% by the value of that variable and leaves unknown names as written. The search
// works on pairs of percent signs, and a sign that closes an unknown name is tried again as the
// start of the next.
std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : NamedEnvironmentValue(name.c_str());
        if (value) {
            out += value;
            i = close + 1;
        } else {
            // The closing '%' may open the next name.
            out.append(text, open, close - open);
            i = close;
        }
    }
    // Adds what follows the last complete pair, including a single percent sign that nothing
    // closes.
    out.append(text, i, std::string::npos);
    return out;
}

}  // namespace mivra::platform
