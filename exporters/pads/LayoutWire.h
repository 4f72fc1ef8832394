#pragma once
// How variants travel between the exporter and the stand-in editor's
// automation sockets (test builds only).  One message is one line of
// tab-separated fields coded by bridge_automation::wire, ended by LF:
//
//   "ACTIVE"                               -> "OK" "O<id>" | "FAIL" hr
//   "NEW"                                  -> "OK" "O<id>" | "FAIL" hr
//   "ID" object name                       -> "OK" id | "FAIL" hr
//   "CALL" object id kind count values...  -> "OK" value... | "FAIL" hr description
//
// Values: "E" empty, "N" null, "O<id>" / "O-" object, "T<text>" text,
// "TN" null text, "B1" / "B0", "I<n>", and an array as "A<S|V|I><count>"
// followed by that many element values.  Hresults in hexadecimal.

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exporters/pads/Automation.h"

namespace pads_export::layout_wire {

inline void EncodeValue(const Variant& value, const std::function<std::string(const Variant&)>& objectId,
                        std::vector<std::string>& fields) {
    switch (value.type) {
        case Variant::Type::Empty: fields.push_back("E"); break;
        case Variant::Type::Null: fields.push_back("N"); break;
        case Variant::Type::Object: fields.push_back(value.object ? "O" + objectId(value) : "O-"); break;
        case Variant::Type::Text: fields.push_back(value.isNullText ? "TN" : "T" + value.text); break;
        case Variant::Type::Bool: fields.push_back(value.boolean ? "B1" : "B0"); break;
        case Variant::Type::Int32: fields.push_back("I" + std::to_string(value.number)); break;
        case Variant::Type::Array: {
            const char kind = value.elementType == Variant::ElementType::Text    ? 'S'
                              : value.elementType == Variant::ElementType::Int32 ? 'I'
                                                                                 : 'V';
            fields.push_back(std::string("A") + kind + std::to_string(value.elements.size()));
            for (const Variant& element : value.elements) EncodeValue(element, objectId, fields);
            break;
        }
    }
}

inline bool ParseNumber(const std::string& text, size_t from, int64_t& number) {
    auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), number);
    return from < text.size() && error == std::errc() && end == text.data() + text.size();
}

// Reads one value at fields[at], moving `at` past it; false when malformed.
inline bool DecodeValue(const std::vector<std::string>& fields, size_t& at,
                        const std::function<std::shared_ptr<AutomationObject>(const std::string&)>& makeObject,
                        Variant& value, int depth = 0) {
    if (at >= fields.size() || fields[at].empty()) return false;
    const std::string& field = fields[at++];
    int64_t number = 0;
    switch (field[0]) {
        case 'E': value.type = Variant::Type::Empty; return field.size() == 1;
        case 'N': value.type = Variant::Type::Null; return field.size() == 1;
        case 'O':
            value.type = Variant::Type::Object;
            if (field != "O-") value.object = makeObject(field.substr(1));
            return field.size() > 1;
        case 'T':
            value.type = Variant::Type::Text;
            if (field == "TN") {
                value.isNullText = true;
            } else {
                value.text = field.substr(1);
            }
            return true;
        case 'B':
            value.type = Variant::Type::Bool;
            value.boolean = field == "B1";
            return field == "B1" || field == "B0";
        case 'I':
            value.type = Variant::Type::Int32;
            if (!ParseNumber(field, 1, number) || number < INT32_MIN || number > INT32_MAX) return false;
            value.number = static_cast<int32_t>(number);
            return true;
        case 'A': {
            if (depth > 0 || field.size() < 3 || !ParseNumber(field, 2, number) || number < 0 || number > 1000000)
                return false;
            value.type = Variant::Type::Array;
            value.elementType = field[1] == 'S'   ? Variant::ElementType::Text
                                : field[1] == 'I' ? Variant::ElementType::Int32
                                                  : Variant::ElementType::Variant;
            for (int64_t i = 0; i < number; ++i) {
                Variant element;
                if (!DecodeValue(fields, at, makeObject, element, depth + 1)) return false;
                value.elements.push_back(std::move(element));
            }
            return true;
        }
        default: return false;
    }
}

inline std::string HexText(uint32_t hr) {
    char text[12];
    auto result = std::to_chars(text, text + sizeof text, hr, 16);
    return std::string(text, result.ptr);
}

inline uint32_t ParseHex(const std::string& text) {
    uint32_t hr = 0x80004005;  // E_FAIL for anything unreadable
    std::from_chars(text.data(), text.data() + text.size(), hr, 16);
    return hr;
}

}  // namespace pads_export::layout_wire
