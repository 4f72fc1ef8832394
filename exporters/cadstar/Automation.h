#pragma once
// Calls into the running CADSTAR editor's automation interface: members
// called by name on an object, with at most one text argument, and the
// result as a variant.  AutomationObject is what an automation server hands
// out; the editor's objects are reached through a connection to its server
// (ConnectAutomation).  Failures throw std::runtime_error with a fixed
// sentence.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cadstar {

class AutomationObject;

enum class CallKind { Method = 1, PropertyGet = 2 };

// A result variant: nothing, an object, a text, a 32-bit or 16-bit number or
// a boolean (true is -1 on the wire, as the automation boolean is).
struct AutomationValue {
    enum class Type { Empty, Object, Text, Int32, Int16, Bool };
    Type type = Type::Empty;
    std::shared_ptr<AutomationObject> object;  // null for a null reference
    std::optional<std::string> text;           // UTF-8; absent for a null text
    std::int32_t number = 0;
};

// The outcome of one call: a value, or a failure with the server's
// description ("" when it gave none).
struct InvokeOutcome {
    bool failed = false;
    std::string description;
    AutomationValue value;
};

class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    // The identifier of a member; nothing when the object does not know it.
    virtual std::optional<std::int32_t> MemberId(const std::string& name) = 0;
    virtual InvokeOutcome Invoke(std::int32_t member, CallKind kind, const std::optional<std::string>& argument) = 0;
};

AutomationValue InvokeMember(AutomationObject* object, const std::string& name, CallKind kind,
                             const std::optional<std::string>& argument = std::nullopt);

// The application's current design (a non-null object).
std::shared_ptr<AutomationObject> CurrentDesign(AutomationObject* application);

// The current design's "Name": the full path of the active PCB.
std::string ActivePcbPath(AutomationObject* application);

// The application object of the running automation server registered under
// the class identifier (braced GUID text); "Cannot connect to running
// CADSTAR" when none answers.  Calls time out after timeoutMs.
std::shared_ptr<AutomationObject> ConnectAutomation(const std::string& classId, int timeoutMs = 120000);

// Where a server registered under the class identifier listens:
// <runtime folder>/rot/<class id>.
std::string AutomationEndpointPath(const std::string& classId);

}  // namespace cadstar
