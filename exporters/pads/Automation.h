#pragma once
// The automation layer of the PADS exporter: objects of the running Layout
// editor called by member name, with variant arguments and results, and
// every failed call turned into an `AutomationError` whose text is
// "<caption> failed (0x%08lX)." (the caption being the member name, plus
// ": " and the server's description when it raised one).
//
// Objects are reached through an `AutomationBackend`: the running object
// table (an application object registered under a ProgID) and in-process
// creation (a new engine object for a ProgID).  The back end built for tests
// talks to the stand-in editor over its automation sockets; a release build
// has none, so no running editor is ever reached.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exporters/pads/PadsState.h"

namespace pads_export {

using HResult = uint32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kUnknownName = 0x80020006;      // DISP_E_UNKNOWNNAME
inline constexpr HResult kException = 0x80020009;        // DISP_E_EXCEPTION
inline constexpr HResult kTypeMismatch = 0x80020005;     // DISP_E_TYPEMISMATCH
inline constexpr HResult kUnavailable = 0x800401E3;      // MK_E_UNAVAILABLE
inline constexpr HResult kClassNotRegistered = 0x80040154;
inline constexpr HResult kDisconnected = 0x80010108;     // RPC_E_DISCONNECTED

inline bool Failed(HResult hr) {
    return (hr & 0x80000000u) != 0;
}

enum class CallKind { Method = 1, PropertyGet = 2, PropertyPut = 4 };

class AutomationObject;

// A variant: empty, null, an object, a text, a boolean, a 32-bit integer, or
// a one-dimensional array of texts or of variants.
struct Variant {
    enum class Type { Empty, Null, Object, Text, Bool, Int32, Array };
    enum class ElementType { Text, Variant, Int32 };
    Type type = Type::Empty;
    std::shared_ptr<AutomationObject> object;  // null for a null object
    std::string text;
    bool isNullText = false;
    bool boolean = false;
    int32_t number = 0;
    ElementType elementType = ElementType::Variant;
    std::vector<Variant> elements;

    static Variant Text(std::string value);
    static Variant Bool(bool value);
    static Variant Int(int32_t value);
    static Variant TextArray(const std::vector<std::string>& values);  // of variants holding texts
};

class AutomationError : public BridgeError {
public:
    AutomationError(const std::string& caption, HResult hr);
    HResult hresult;
};

class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    virtual HResult MemberId(const std::string& name, int32_t& id) = 0;
    // Arguments in source order.  On failure `description` holds the
    // server's exception text ("" for none).
    virtual HResult Invoke(int32_t id, CallKind kind, const std::vector<Variant>& arguments, Variant& result,
                           std::string& description) = 0;
};

class AutomationBackend {
public:
    virtual ~AutomationBackend() = default;
    // The object registered as running under the ProgID.
    virtual HResult GetActiveObject(const std::string& progId, std::shared_ptr<AutomationObject>& object) = 0;
    // A new object of the ProgID's class.
    virtual HResult CreateObject(const std::string& progId, std::shared_ptr<AutomationObject>& object) = 0;
};

// The back end of this build: the stand-in editor's sockets in test builds,
// else one that finds nothing.
AutomationBackend& DefaultBackend();

void CheckHResult(HResult hr, const std::string& caption);
Variant InvokeMember(const std::shared_ptr<AutomationObject>& target, const std::string& member, CallKind kind,
                     const std::vector<Variant>& arguments = {});
Variant GetProperty(const std::shared_ptr<AutomationObject>& target, const std::string& member);
void PutProperty(const std::shared_ptr<AutomationObject>& target, const std::string& member, const Variant& value,
                 const std::vector<Variant>& index = {});
std::shared_ptr<AutomationObject> ToDispatch(const Variant& value);
bool VariantToBool(const Variant& value);
int32_t VariantToInt(const Variant& value);
std::string VariantToString(const Variant& value);
std::shared_ptr<AutomationObject> CreateDispatch(AutomationBackend& backend, const std::string& progId);
// At most 4096 elements of texts or variants converted to text.
std::vector<std::string> ReadStringList(const Variant& value);

}  // namespace pads_export
