#pragma once
// One hand-over request of a design-tool bridge in its parsed form.  A bridge
// hands a finished ODB++ export to Mivra as a text in command-line form, for
// example
//   -bridge:KiCad -bridge-version:0.3.3 -open-odbpp:/exports/board.zip -space:0.2mm
// (a value with blanks is quoted after the colon), and from a bridge that
// waits for Mivra's answer a word -reply:<slot>.  Parsing throws nothing
// and shows nothing: the outcome and the first error are held in the record.
// Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The request's command; imported the same way, told apart only here.
enum class ExternalRequestKind : int32_t {
    kNone = 0,
    kOpen = 1,    // "-open-odbpp:"
    kImport = 2,  // "-import-odbpp:"
};

struct TExternalCommandLine {
    ExternalRequestKind Kind = ExternalRequestKind::kNone;
    std::string InputPath;
    std::string BridgeName;
    std::string BridgeVersion;
    bool SpaceGiven = false;
    double SpaceMm = 0;  // the clearance in millimetres (0 when not given)
    bool Valid = false;
    std::string Error;  // empty when valid, else the first error
    // The slot that wants the answer ("-reply:", bridgecommon/HandoffAnswer.h):
    // the first well-formed one of the words, found also in a request that
    // is refused, so that the refusal can be answered; empty when none.
    std::string ReplyTo;

    // Parses the arguments text (no program name), split by the Windows
    // rules.  Text that is not UTF-8 cannot be split: "The Windows command
    // line could not be parsed.".
    static TExternalCommandLine Parse(std::string_view text);
    // Parses words already split (no program name).
    static TExternalCommandLine ParseArguments(int count, const char* const* words);
    static TExternalCommandLine ParseArguments(const std::vector<std::string>& words);
};

// The largest board clearance a request may carry: no copper clearance of a
// milled board comes near it, so a larger value is a fault of the sender.
constexpr double kMaxSpaceMm = 10;

// The value of "-space:": a number followed by "mm" or "mil" (either case),
// greater than 0 and at most kMaxSpaceMm, in millimetres (8 mil gives 0.2032).  The number
// is read without the locale, as a decimal with an optional sign and
// exponent; unlike the C library's reading, hexadecimal numbers are not
// taken.
bool ParseSpaceValue(std::string_view text, double& millimetres);

}  // namespace torvane
