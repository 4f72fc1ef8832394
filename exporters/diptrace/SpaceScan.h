#pragma once
// The minimum copper clearance that the design snapshot allows Mivra to
// assume: the smallest of the ten general conductor clearances of the one
// all-layer rule row, given only when nothing in the snapshot shows another
// rule (net-class or class-to-class overrides, per-layer rules) that could be
// in force.  Anything missing, doubtful or out of range omits the value and
// logs why; the export goes on without it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace diptrace_bridge {

struct SpaceScan {
    std::string Units;
    std::string Refusal;
    std::string MinAttribute;
    std::string MinRaw;
    std::uint32_t Boards = 0;
    std::uint32_t Drcs = 0;
    std::uint32_t NetClassLists = 0;
    std::uint32_t ClassToClass = 0;
    std::uint32_t LayClearances = 0;
    std::uint32_t ClearanceDetails = 0;
    double MinValue = 0;
};

// The value of an attribute (no namespace) of the element the reader stands
// on; empty when absent.
using AttributeReader = std::function<std::string(const char* name)>;

// Updates the scan for one element: `path` holds the local names from the
// root down to the element.
void ScanDrcElement(SpaceScan& scan, const std::vector<std::string>& path, const AttributeReader& readAttribute);

// Whether the text is a clearance: 1 to 64 characters of "0123456789.+-eE",
// wholly a finite decimal number greater than 0.
bool ParseClearanceNumber(const std::string& text, double& value);

// The clearance text ("0.2032mm"), or empty when it is omitted; logs one
// "SPACE ..." line either way.
std::string ComputeSpaceFromDrc(const SpaceScan& scan);

// The millimetre value as the hand-off writes it: "%.9f" in the C locale
// without trailing zeros and point, then "mm"; empty when it cannot be
// formatted.
std::string FormatMillimetres(double millimetres);

}  // namespace diptrace_bridge
