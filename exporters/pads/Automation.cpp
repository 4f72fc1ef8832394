/*
 * Calls automation objects by member name and turns failing result codes into exceptions.
 * InvokeMember is the centre: it resolves the name to an id, invokes it and checks both codes, and
 * property reads and writes go through it. The conversion functions then unpack the returned
 * variant, and a type they cannot convert raises a type mismatch instead of yielding a default.
 */
#include "exporters/pads/Automation.h"

#include <charconv>
#include <cstdio>

namespace pads_export {

namespace {

std::string HResultText(HResult hr) {
    char text[16];
    // The cast matches %lX. "0x", eight digits and the terminator take 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

bool ParseInt(const std::string& text, int32_t& value) {
    // from_chars stops at the first character that does not fit, so the end test rejects "12x".
    // Leading spaces, a plus sign and values outside 32 bits fail too.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Variant Variant::Text(std::string value) {
    Variant v;
    v.type = Type::Text;
    v.text = std::move(value);
    return v;
}

Variant Variant::Bool(bool value) {
    Variant v;
    v.type = Type::Bool;
    v.boolean = value;
    return v;
}

Variant Variant::Int(int32_t value) {
    Variant v;
    v.type = Type::Int32;
    v.number = value;
    return v;
}

Variant Variant::TextArray(const std::vector<std::string>& values) {
    Variant v;
    v.type = Type::Array;
    v.elementType = ElementType::Variant;
    for (const std::string& value : values) v.elements.push_back(Text(value));
    return v;
}

AutomationError::AutomationError(const std::string& caption, HResult hr)
    : BridgeError(caption + " failed (" + HResultText(hr) + ")."), hresult(hr) {}

void CheckHResult(HResult hr, const std::string& caption) {
    // Only the top bit counts as failure, so a nonzero success code such as 1 passes.
    if (Failed(hr)) throw AutomationError(caption, hr);
}

Variant InvokeMember(const std::shared_ptr<AutomationObject>& target, const std::string& member, CallKind kind,
                     const std::vector<Variant>& arguments) {
    if (!target) Fail("Native automation returned no object.");
    int32_t id = 0;
    CheckHResult(target->MemberId(member, id), member);
    Variant result;
    std::string description;
    const HResult hr = target->Invoke(id, kind, arguments, result, description);
    // The server's text joins the caption: member "Open" with description "Busy" and code
    // 0x80020009 reads "Open: Busy failed (0x80020009)."
    CheckHResult(hr, description.empty() ? member : member + ": " + description);
    return result;
}

Variant GetProperty(const std::shared_ptr<AutomationObject>& target, const std::string& member) {
    return InvokeMember(target, member, CallKind::PropertyGet);
}

void PutProperty(const std::shared_ptr<AutomationObject>& target, const std::string& member, const Variant& value,
                 const std::vector<Variant>& index) {
    // The new value must come last, after the indexes: index {a, b} with value v is sent as {a, b,
    // v}.
    std::vector<Variant> arguments = index;
    arguments.push_back(value);
    InvokeMember(target, member, CallKind::PropertyPut, arguments);
}

std::shared_ptr<AutomationObject> ToDispatch(const Variant& value) {
    // A variant of type Object may still hold a null pointer, so both are tested.
    if (value.type != Variant::Type::Object || !value.object) Fail("No active native object.");
    return value.object;
}

bool VariantToBool(const Variant& value) {
    switch (value.type) {
        case Variant::Type::Empty: return false;
        case Variant::Type::Bool: return value.boolean;
        case Variant::Type::Int32: return value.number != 0;
        case Variant::Type::Text: {
            if (value.text == "True" || value.text == "true") return true;
            if (value.text == "False" || value.text == "false") return false;
            // Text that is neither of the accepted spellings must be a whole number: "-1" is true,
            // "0" is false, and "TRUE" ends in the type mismatch.
            int32_t number = 0;
            if (ParseInt(value.text, number)) return number != 0;
            break;
        }
        default: break;
    }
    // Null, objects, arrays and unreadable text arrive here. CheckHResult throws for this code, so
    // the return below is never reached.
    CheckHResult(kTypeMismatch, "Boolean conversion");
    return false;
}

int32_t VariantToInt(const Variant& value) {
    switch (value.type) {
        case Variant::Type::Empty: return 0;
        // True becomes -1, the automation convention for VARIANT_TRUE, so callers should test for
        // nonzero rather than for 1.
        case Variant::Type::Bool: return value.boolean ? -1 : 0;
        case Variant::Type::Int32: return value.number;
        case Variant::Type::Text: {
            int32_t number = 0;
            if (ParseInt(value.text, number)) return number;
            break;
        }
        default: break;
    }
    CheckHResult(kTypeMismatch, "Integer conversion");
    return 0;
}

std::string VariantToString(const Variant& value) {
    switch (value.type) {
        case Variant::Type::Empty: return {};
        case Variant::Type::Text: return value.text;
        case Variant::Type::Bool: return value.boolean ? "True" : "False";
        case Variant::Type::Int32: return std::to_string(value.number);
        default: break;
    }
    CheckHResult(kTypeMismatch, "String conversion");
    return {};
}

std::shared_ptr<AutomationObject> CreateDispatch(AutomationBackend& backend, const std::string& progId) {
    std::shared_ptr<AutomationObject> object;
    CheckHResult(backend.CreateObject(progId, object), progId);
    // A success code without an object still counts as a failure, which spares callers a null
    // test.
    if (!object) Fail("Native automation returned no object.");
    return object;
}

std::vector<std::string> ReadStringList(const Variant& value) {
    if (value.type != Variant::Type::Array) Fail("Unexpected native layer list.");
    if (value.elements.size() > 4096) Fail("Too many native export layers.");
    std::vector<std::string> texts;
    // Returns before the element type test, so an empty array of Int32 is accepted while a filled
    // one is refused.
    if (value.elements.empty()) return texts;
    if (value.elementType == Variant::ElementType::Int32) Fail("Unexpected layer array type.");
    // An integer inside a variant array becomes its digits; a Null or nested array throws and the
    // whole list is lost.
    for (const Variant& element : value.elements) texts.push_back(VariantToString(element));
    return texts;
}

}  // namespace pads_export
