/*
 * Computes the registry values an instance should have for its Global Projects, without touching
 * the registry. PlanGlobalProjects separates foreign values from numbered ItemN entries, orders
 * the entries by number, drops those that are not wanted and renumbers the rest from Item0. Entry
 * texts are decoded from and encoded to UTF-16 little-endian bytes, and project paths are compared
 * without regard to case or slash direction. Malformed input raises an exception in the helpers,
 * which PlanGlobalProjects turns into false with a message.
 */
#include "setup/altium/GlobalProjects.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>
#include <stdexcept>

namespace altium_registration {

std::u16string LowerName(std::u16string name) {
    for (char16_t& unit : name) unit = static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
    return name;
}

// "Item" alone and "Item1a" are not entries and count as foreign values. "Item007" parses as 7, so
// next to "Item7" it makes the plan fail as ambiguous.
bool ParseItemIndex(const std::u16string& name, unsigned long& number) {
    if (name.size() < 5 || LowerName(name.substr(0, 4)) != u"item") return false;
    for (size_t i = 4; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    unsigned long value = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        // Tested before each further digit, which keeps the multiplication far from overflow. The
        // largest index that passes is 1000009: the value is 100000 before its last digit.
        if (value > 100000) throw std::runtime_error("ItemN index too large.");
        value = value * 10 + static_cast<unsigned long>(name[i] - u'0');
    }
    number = value;
    return true;
}

std::u16string ItemText(const RegistryValue& value) {
    const std::string& data = value.data;
    if (value.type != kRegSz || data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0)
        throw std::runtime_error("ItemN must be terminated REG_SZ.");
    std::u16string text;
    // The loop stops before the last unit, the terminator: bytes 41 00 42 00 00 00 give "AB". The
    // unsigned casts keep bytes from 0x80 up from being sign-extended into the other half.
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        if (unit == 0) throw std::runtime_error("Embedded NUL in ItemN.");
        text += unit;
    }
    return text;
}

RegistryValue MakeItemValue(const std::u16string& name, const std::u16string& text) {
    RegistryValue value{name, kRegSz, {}};
    for (char16_t unit : text) {
        value.data += static_cast<char>(unit & 0xFF);
        value.data += static_cast<char>(unit >> 8);
    }
    value.data.append(2, '\0');
    return value;
}

std::u16string NormalizeProjectPath(std::u16string path) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return LowerName(std::move(path));
}

bool SameRegistryValues(std::vector<RegistryValue> a, std::vector<RegistryValue> b) {
    if (a.size() != b.size()) return false;
    auto byName = [](const RegistryValue& x, const RegistryValue& y) { return x.name < y.name; };
    std::sort(a.begin(), a.end(), byName);
    std::sort(b.begin(), b.end(), byName);
    return a == b;
}

bool PlanGlobalProjects(const std::vector<RegistryValue>& values, const std::u16string& projectPath, bool install,
                        std::vector<RegistryValue>& out, std::string& error) {
    out.clear();
    try {
        std::set<std::u16string> names;
        std::map<unsigned long, const RegistryValue*> entries;
        for (const RegistryValue& value : values) {
            // Names are compared in lower case, so two that differ only in case stop the plan.
            if (!names.insert(LowerName(value.name)).second) throw std::runtime_error("Duplicate registry value name.");
            unsigned long number = 0;
            if (ParseItemIndex(value.name, number)) {
                // Called only for its checks: a malformed entry throws here, before any entry is
                // planned.
                ItemText(value);
                if (!entries.emplace(number, &value).second) throw std::runtime_error("Ambiguous numeric ItemN.");
            } else {
                out.push_back(value);
            }
        }
        const std::u16string project = NormalizeProjectPath(projectPath);
        unsigned long counter = 0;
        bool bridgeKept = false;
        // The map runs in numeric order, so Item10 follows Item9. With Item0=A, Item3=project and
        // Item5=project, an install gives Item0=A and Item1=project; a removal gives Item0=A
        // alone. A kept entry retains its own bytes, including its spelling of the path.
        for (const auto& [number, value] : entries) {
            const bool same = NormalizeProjectPath(ItemText(*value)) == project;
            if (same && (!install || bridgeKept)) continue;
            if (same) bridgeKept = true;
            std::string digits = std::to_string(counter++);
            out.push_back({u"Item" + std::u16string(digits.begin(), digits.end()), value->type, value->data});
        }
        if (install && !bridgeKept) {
            std::string digits = std::to_string(counter);
            out.push_back(MakeItemValue(u"Item" + std::u16string(digits.begin(), digits.end()), projectPath));
        }
        error.clear();
        return true;
    } catch (const std::exception& e) {
        // A failed plan hands back no partial list, since foreign values may already have been
        // added.
        out.clear();
        error = e.what();
        return false;
    }
}

}  // namespace altium_registration
