#pragma once
// The stand-in's own coding of the automation values on the PADS sockets,
// written apart from the exporter's so that a fault in the exporter's coding
// shows against it.  One value is one field, an array a field "A" + element
// kind (S texts, I numbers, V variants) + count and then its elements:
//
//   E empty   N null   O<id> object (O- none)   T<text>   TN null text
//   B1 / B0   I<decimal 32-bit number>
//
// Failures carry the hresult as lower-case hexadecimal without leading zeros.
// None of it is the exporter's code.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace toolhost::pads_values {

// An automation value as the stand-in holds it.  An object is named by its
// id in `text` (empty for no object).
struct Variant {
    enum class Type { Empty, Null, Object, Text, Bool, Int32, Array };
    enum class ElementType { Text, Variant, Int32 };
    Type type = Type::Empty;
    std::string text;
    bool isNullText = false;
    bool boolean = false;
    int32_t number = 0;
    ElementType elementType = ElementType::Variant;
    std::vector<Variant> elements;

    static Variant Text(std::string value) {
        Variant v;
        v.type = Type::Text;
        v.text = std::move(value);
        return v;
    }
    static Variant Bool(bool value) {
        Variant v;
        v.type = Type::Bool;
        v.boolean = value;
        return v;
    }
    static Variant Int(int32_t value) {
        Variant v;
        v.type = Type::Int32;
        v.number = value;
        return v;
    }
    static Variant ObjectNamed(std::string id) {
        Variant v;
        v.type = Type::Object;
        v.text = std::move(id);
        return v;
    }
    // An array of variants holding texts.
    static Variant TextArray(const std::vector<std::string>& values) {
        Variant v;
        v.type = Type::Array;
        for (const std::string& value : values) v.elements.push_back(Text(value));
        return v;
    }
};

inline std::string HresultText(uint32_t hr) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(hr));
    return text;
}

// Object values name their object by the id in `text`.
inline void Encode(const Variant& value, std::vector<std::string>& fields) {
    using Type = Variant::Type;
    if (value.type == Type::Empty) {
        fields.emplace_back("E");
    } else if (value.type == Type::Null) {
        fields.emplace_back("N");
    } else if (value.type == Type::Object) {
        fields.push_back(value.text.empty() ? std::string("O-") : "O" + value.text);
    } else if (value.type == Type::Text) {
        fields.push_back(value.isNullText ? std::string("TN") : "T" + value.text);
    } else if (value.type == Type::Bool) {
        fields.emplace_back(value.boolean ? "B1" : "B0");
    } else if (value.type == Type::Int32) {
        char text[16];
        std::snprintf(text, sizeof text, "I%d", static_cast<int>(value.number));
        fields.emplace_back(text);
    } else {
        const char* kind = value.elementType == Variant::ElementType::Text    ? "AS"
                           : value.elementType == Variant::ElementType::Int32 ? "AI"
                                                                              : "AV";
        fields.push_back(kind + std::to_string(value.elements.size()));
        for (const Variant& element : value.elements) Encode(element, fields);
    }
}

// How the stand-in reads a value given as text (a design path, a setting):
// texts as they are (a null text is empty, as a null string reads),
// "True"/"False", decimal numbers, nothing for an empty value; any other kind reads as "<not text>", which no path or
// setting matches.
inline std::string ValueText(const Variant& value) {
    using Type = Variant::Type;
    if (value.type == Type::Empty) return {};
    if (value.type == Type::Text) return value.isNullText ? std::string() : value.text;
    if (value.type == Type::Bool) return value.boolean ? "True" : "False";
    if (value.type == Type::Int32) return std::to_string(value.number);
    return "<not text>";
}

// A whole decimal number of the field from `from` on (a sign allowed).
inline bool WholeNumber(const std::string& field, size_t from, long long& number) {
    if (from >= field.size()) return false;
    const size_t digit = field[from] == '-' ? from + 1 : from;
    if (digit >= field.size() || std::isdigit(static_cast<unsigned char>(field[digit])) == 0) return false;
    const char* begin = field.c_str() + from;
    char* end = nullptr;
    number = std::strtoll(begin, &end, 10);
    return end == field.c_str() + field.size();
}

// Reads one value at fields[at] and moves past it; false when malformed.
inline bool Decode(const std::vector<std::string>& fields, size_t& at, Variant& value, bool inArray = false) {
    if (at >= fields.size()) return false;
    const std::string field = fields[at++];
    long long number = 0;
    value = Variant{};
    if (field == "E") return true;
    if (field == "N") {
        value.type = Variant::Type::Null;
        return true;
    }
    if (field == "B1" || field == "B0") {
        value.type = Variant::Type::Bool;
        value.boolean = field == "B1";
        return true;
    }
    if (field == "TN") {
        value.type = Variant::Type::Text;
        value.isNullText = true;
        return true;
    }
    switch (field.empty() ? '\0' : field[0]) {
        case 'T':
            value.type = Variant::Type::Text;
            value.text = field.substr(1);
            return true;
        case 'O':
            value.type = Variant::Type::Object;
            value.text = field == "O-" ? std::string() : field.substr(1);
            return field.size() > 1;
        case 'I':
            value.type = Variant::Type::Int32;
            if (!WholeNumber(field, 1, number) || number < INT32_MIN || number > INT32_MAX) return false;
            value.number = static_cast<int32_t>(number);
            return true;
        case 'A': {
            if (inArray || field.size() < 3 || !WholeNumber(field, 2, number) || number < 0 || number > 100000)
                return false;
            value.type = Variant::Type::Array;
            if (field[1] == 'S')
                value.elementType = Variant::ElementType::Text;
            else if (field[1] == 'I')
                value.elementType = Variant::ElementType::Int32;
            else if (field[1] == 'V')
                value.elementType = Variant::ElementType::Variant;
            else
                return false;
            for (long long i = 0; i < number; ++i) {
                Variant element;
                if (!Decode(fields, at, element, true)) return false;
                value.elements.push_back(std::move(element));
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace toolhost::pads_values
