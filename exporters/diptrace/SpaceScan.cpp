/*
 * Collects clearance facts from a document one element at a time, then turns them into a single
 * millimetre text or a logged omission. ScanDrcElement matches each element by depth and path and
 * stores counts, the smallest clearance and the first refusal in the SpaceScan.
 * ComputeSpaceFromDrc judges that state, so it has to run after the last element: the counts must
 * each end at exactly one.
 */
#include "exporters/diptrace/SpaceScan.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "exporters/diptrace/DataFolder.h"

namespace diptrace_bridge {

namespace {

// Keeps the first reason only; later ones are dropped, so the log names the earliest problem in
// scan order.
void Refuse(SpaceScan& scan, const char* reason) {
    if (scan.Refusal.empty()) scan.Refusal = reason;
}

constexpr const char* kClearanceAttributes[] = {"TraceToTrace", "TraceToVia", "TraceToPad", "TraceToSmd", "ViaToVia",
                                                "ViaToPad",     "ViaToSmd",   "PadToPad",   "PadToSmd",   "SmdToSmd"};

}  // namespace

void ScanDrcElement(SpaceScan& scan, const std::vector<std::string>& path, const AttributeReader& readAttribute) {
    const size_t depth = path.size();
    // The root is taken whatever its name is, because Units is read before the path check below.
    if (depth == 1) {
        scan.Units = readAttribute("Units");
        return;
    }
    if (depth < 2 || path[0] != "Source" || path[1] != "Board") return;
    if (depth == 2) {
        ++scan.Boards;
    } else if (depth == 3 && path[2] == "NetClasses") {
        ++scan.NetClassLists;
    } else if (depth == 4 && path[2] == "NetClasses" && path[3] == "NetClass") {
        // An absent attribute reads as empty, which is not "N", so a missing flag refuses just as
        // an enabled one does. The "Y" checks below work the same way round.
        if (readAttribute("PerformDRC") != "N") Refuse(scan, "enabled or unknown net-class clearance override");
    } else if (depth == 3 && path[2] == "ClassToClass") {
        ++scan.ClassToClass;
        if (readAttribute("Enabled") != "N") Refuse(scan, "enabled or unknown class-to-class clearance override");
    } else if (depth == 3 && path[2] == "DRC") {
        ++scan.Drcs;
        if (readAttribute("CheckClearance") != "Y") Refuse(scan, "general clearance check disabled or unknown");
        if (readAttribute("AllLayers") != "Y") Refuse(scan, "per-layer or unknown DRC scope is not supported yet");
    } else if (depth == 5 && path[2] == "DRC" && path[3] == "LayClearances" && path[4] == "LayClearance") {
        ++scan.LayClearances;
        if (readAttribute("Lay") != "0") Refuse(scan, "unexpected all-layer DRC row");
    } else if (depth == 6 && path[2] == "DRC" && path[3] == "LayClearances" && path[4] == "LayClearance" &&
               path[5] == "ClearanceDetails") {
        ++scan.ClearanceDetails;
        for (const char* name : kClearanceAttributes) {
            std::string raw = readAttribute(name);
            double value = 0;
            if (!ParseClearanceNumber(raw, value)) {
                Refuse(scan, "missing, zero or invalid general copper clearance");
                continue;
            }
            // MinValue 0 means "none yet", which is unambiguous because parsed values are above 0.
            // On a tie the earlier attribute stays: 0.2, 0.15, 0.15 keeps the second one's name
            // and raw text.
            if (scan.MinValue == 0 || scan.MinValue > value) {
                scan.MinValue = value;
                scan.MinAttribute = name;
                scan.MinRaw = raw;
            }
        }
    }
}

// Writes `value` only on success; on false the caller's variable is untouched.
bool ParseClearanceNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 64) return false;
    if (text.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
    // from_chars takes no leading '+', which strtod does.
    std::string_view digits = text;
    // One '+' goes: "+0.2" parses as 0.2, "+" alone is left empty and fails, and "+-5" becomes -5,
    // which the sign check refuses.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The number must use up the whole text: "1.2.3" stops at the second point and is refused.
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (!std::isfinite(parsed) || !(parsed > 0)) return false;
    value = parsed;
    return true;
}

std::string FormatMillimetres(double millimetres) {
    char buffer[64];
    // Nine decimals, then trimmed: 0.2032 gives "0.203200000" and ends as "0.2032mm"; 1000 ends as
    // "1000mm". A value too long for the buffer reports an error and yields empty text.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, millimetres, std::chars_format::fixed, 9);
    if (error != std::errc()) return {};
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text + "mm";
}

std::string ComputeSpaceFromDrc(const SpaceScan& scan) {
    // A refusal from the scan outranks the structure check, which outranks the units and range
    // check, so one reason is logged.
    std::string refusal = scan.Refusal;
    if (refusal.empty() && (scan.Boards != 1 || scan.Drcs != 1 || scan.NetClassLists != 1 || scan.ClassToClass != 1 ||
                            scan.LayClearances != 1 || scan.ClearanceDetails != 1))
        refusal = "missing or ambiguous general DRC structure";
    // Unit names match exactly; anything else gives factor 0, which is refused below. For example
    // 8 mil is 8 * 0.0254 = 0.2032 mm.
    double factor = scan.Units == "mm" ? 1.0 : scan.Units == "mil" ? 0.0254 : scan.Units == "inch" ? 25.4 : 0.0;
    double millimetres = factor * scan.MinValue;
    // The lower bound also keeps the nine-decimal text from rounding to zero.
    if (refusal.empty() && (factor == 0 || !std::isfinite(millimetres) || millimetres < 0.000001 || millimetres > 1000))
        refusal = "unknown units or SPACE outside supported 0.000001..1000 mm range";
    if (!refusal.empty()) {
        AppendBridgeLog("SPACE omitted: " + refusal);
        return {};
    }
    std::string text = FormatMillimetres(millimetres);
    if (text.empty()) {
        AppendBridgeLog("SPACE omitted: numeric formatting failed");
        return {};
    }
    AppendBridgeLog(
        "SPACE native=" + text + " source=/Source/Board/DRC/LayClearances/LayClearance[@Lay='0']/ClearanceDetails/@" +
        scan.MinAttribute + " raw=" + scan.MinRaw + " units=" + scan.Units + " policy=min-general-conductor-clearance");
    return text;
}

}  // namespace diptrace_bridge
