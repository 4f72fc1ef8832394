#pragma once
// The after-export hand-off shared by every bridge program: read the target
// settings that Mivra wrote for one bridge, turn the stored request template
// into one request in Mivra's command-line syntax, and deliver it, first to
// the mailslot of the running Mivra instance named in the settings, else by
// starting the configured program with the request as its arguments.
//
// The bridges differ in a few rules (which settings sections count, how the
// folder placeholder reads, whether option words are found case-blind at a
// word start or as plain substrings, the order of the two bridge words, what
// a refused mailslot write leads to, the message texts).  Each bridge program
// describes its rules once in a `Policy` record; everything else is shared.
//
// Texts are UTF-8.  Nothing here shows a window or touches the clipboard.

#include <cstdint>
#include <string>
#include <string_view>

#include "bridgecommon/RequestLimit.h"

namespace bridge_handoff {

// Which settings sections a bridge reads.
enum class SectionRule {
    // "AfterExport", or "Target" when "AfterExport" has no entries; one
    // section supplies every value.
    AfterExportElseTarget,
    // Each value from "Target", else (empty there; for "Enabled": negative or
    // missing) from "AfterExport".
    TargetThenAfterExport,
    // "AfterExport" alone.
    AfterExportOnly,
};

// What "%ODBPP_DIR%" becomes.
enum class DirectoryRule {
    ParentFolder,          // the folder that holds the exported item
    FolderItselfOrParent,  // the item itself when it is a folder, else its parent
    ExportedPath,          // the exported path unchanged
};

// How the template is searched for an option that is already there.
enum class OptionMatch {
    WordStartIgnoringCase,  // at the start or after white space, letters compared in lower case
    SubstringExactCase,     // anywhere, case-sensitive
};

// Order of the two bridge words put in front of the request.
enum class PrefixOrder { BridgeThenVersion, VersionThenBridge };

// What happens when the settings name a mailslot that refuses the request.
enum class MailslotRefusal {
    StartProgram,  // the configured program is started with the request
    Fail,          // the hand-over fails with `Texts::mailslotRefused`
};

// How the road is chosen when the settings name a mailslot.
enum class RoadChoice {
    // The request goes to the mailslot; the program is started only after a
    // refusal (and only when the policy starts it then).
    MailslotFirst,
    // The target is checked first: a process that runs the configured
    // program under the mailslot's process id gets the request by its
    // mailslot (a refusal then follows `onMailslotRefused`); any other
    // target is started.
    RunningTargetFirst,
};

// How the executable stands in the command line that the start route
// reports (its arguments are passed as a vector; the text is for logs).
enum class ExecutableQuoting {
    IfNeeded,     // quoted by the Windows rules only when it holds a blank, tab or quote
    Always,       // always quoted by the Windows rules
    PlainQuotes,  // always in double quotes, nothing escaped
};

// The messages of one bridge.  The ones that end in ": " get a path or an
// error code appended.
struct Texts {
    std::string executableMissing = "The configured after-export executable does not exist: ";
    std::string startFailed = "The configured after-export application could not be started. Windows error: ";
    std::string elevationFailed =
        "The configured after-export application requires elevation and could not be started. Windows error: ";
    std::string resumeFailed = "Cannot resume the new target process.";
    std::string resumeCleanupFailed = "Cannot resume or clean up the new suspended target; manual review required.";
    // A path that the request syntax cannot carry intact (a double quote, a
    // control character, a backslash at its end): it is never sent.
    std::string unsafePath =
        "The ODB++ path cannot be handed over: it contains a double quote, a control character "
        "or a closing backslash: ";
    // Mivra reads a request of at most kMaxMivraRequestBytes and drops a
    // longer one, by mailslot and on its command line alike.
    std::string requestTooLong = "The hand-over request is longer than Mivra accepts: ";
    std::string mailslotRefused = "Target is running but its mailslot could not accept the request; output retained.";
    std::string templateWithoutOpen = "Registered target has no supported ODB++ argument template.";
    // The answers of Mivra (Policy::awaitAnswer): its reason, or the wait
    // in seconds, is appended.  None of them is a delivery.
    std::string answerRefused = "Not delivered: Mivra did not import the job: ";
    std::string answerMissing =
        "Not confirmed: Mivra did not take the request in time: it is busy or cannot take requests, and may still "
        "import the job once it is free; output retained. Seconds waited: ";
    std::string importMissing =
        "Not confirmed: Mivra took the request but did not report its import in time; it may still import the job; "
        "output retained. Seconds waited: ";
    std::string mivraEnded = "Not delivered: Mivra ended before it imported the job; output retained.";
    std::string replySlotFailed = "No slot for Mivra's answer could be made in the runtime folder.";
    // What a delivered job's message says, before Mivra's own words.
    std::string imported = "Mivra imported the job: ";
};

// The rules of one bridge (one build of a bridge program).
struct Policy {
    std::string bridgeName;     // "%BRIDGE_CAD%" and the word -bridge:"..."
    std::string bridgeVersion;  // "%BRIDGE_VERSION%" and the word -bridge-version:"..."
    SectionRule sections = SectionRule::AfterExportElseTarget;
    DirectoryRule directory = DirectoryRule::ParentFolder;
    bool expandArguments = true;  // environment references in the template are expanded first
    OptionMatch optionMatch = OptionMatch::WordStartIgnoringCase;
    PrefixOrder prefixOrder = PrefixOrder::BridgeThenVersion;
    bool passClearance = true;          // a clearance becomes the word -space:<clearance>
    bool requireOpenOdbppWord = false;  // the expanded template must hold "-open-odbpp:"
    MailslotRefusal onMailslotRefused = MailslotRefusal::StartProgram;
    RoadChoice road = RoadChoice::MailslotFirst;
    // An enabled target whose executable is not a file hands nothing over
    // (true, route None), instead of failing with `Texts::executableMissing`.
    bool missingExecutableMeansNoTarget = false;
    ExecutableQuoting executableQuoting = ExecutableQuoting::IfNeeded;
    // The request names a reply slot (bridgecommon/HandoffAnswer.h) and the
    // hand-over succeeds only when Mivra answers that it imported the job.
    bool awaitAnswer = false;
    Texts texts;
};

// The target that one settings file names.  The empty record (not enabled,
// all texts empty) stands for a missing file, a path that is not a regular
// file, or a file without the sections the bridge reads.
struct Target {
    bool Enabled = false;
    std::string ProgramName;
    std::string ExecutablePath;   // "ExecutablePath", else "Executable"
    std::string Arguments;        // the request template, as stored
    std::string MailslotName;     // "Torvane.ODBpp." + the running instance's process id
    std::string ExportDirectory;  // "Directory" of section "Export"
    std::string SettingsPath;     // the file that was read
};

// Reads the target settings file by the bridge's section rule (the one-
// section rule is that of the target settings reader, ReadBridgeTargetSettings).
Target ReadTarget(const Policy& policy, const std::string& settingsPath);

// One value (empty when missing), as UTF-8, from an ANSI or UTF-16LE file.
std::string ReadIniString(const std::string& file, const char* section, const char* key);

// An integer as the profile functions read it: blanks, an optional sign,
// then decimal digits up to the first other character; a present value
// without digits gives 0, a missing key the default.
int ReadIniInt(const std::string& file, const char* section, const char* key, int defaultValue);

// The text with every %NAME% whose variable is set replaced by its value;
// a name that is not set stays as written (its closing '%' may open the
// next name).  Names are case-sensitive.  The text unchanged when the result
// would exceed 32,767 bytes.
std::string ExpandEnvironment(const std::string& text);

// Replaces every occurrence, searching on right after each inserted value.
void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value);

// Whether the option prefix stands at the start of the text or right after
// white space, compared letter by letter in lower case (so -BRIDGE:x counts
// as "-bridge:").
bool HasOptionWord(std::string_view text, std::string_view optionPrefix);

// Whether the text already holds the option, by the bridge's match rule.
bool HasOption(const Policy& policy, std::string_view text, std::string_view optionPrefix);

// Puts the missing bridge words in front of the text, joined by one blank.
void AppendBridgeArguments(const Policy& policy, std::string& text);

// Appends -space:<clearance> (one blank before it when the text is not
// empty) unless the clearance is empty, the bridge passes none, or the text
// has a -space: word already.
void AppendSpaceArgument(const Policy& policy, std::string& text, std::string_view clearance);

// The request for the exported path: template expanded (when the bridge
// does), placeholders replaced, bridge words and clearance added.
std::string BuildRequest(const Policy& policy, const Target& target, const std::string& exportedPath,
                         std::string_view clearance);

// The result of one hand-over.
struct DispatchResult {
    enum class Route {
        None,      // no target enabled, or the hand-over failed
        Mailslot,  // the running instance's mailslot accepted the request
        Started,   // the configured program was started with the request
    };
    Route route = Route::None;
    std::string request;      // the request built (empty when none was built)
    std::string commandLine;  // the start route's command line, for logs
    std::string error;        // set only on failure
    // With `awaitAnswer`: what Mivra said it imported ("12 items, 6 layers"),
    // set only when it did.
    std::string imported;
    // With `awaitAnswer`: the request reached Mivra but was not imported
    // there, or Mivra's answer did not come.
    bool notDelivered = false;
};

// The designer's message of a delivered job: `Texts::imported` and Mivra's
// words.
std::string ImportedMessage(const Policy& policy, const DispatchResult& result);

// Hands the exported path over.  True when no target is enabled (nothing
// done), when the mailslot accepted the request or when the program was
// started; false with `result.error` otherwise.  With `awaitAnswer`, a
// delivered request is one that Mivra answered as imported (the route then
// tells which road it took, `imported` what came in); a refusal, a Mivra
// that ended first or no answer in time is a failure (`notDelivered`).
bool Dispatch(const Policy& policy, const Target& target, const std::string& exportedPath, std::string_view clearance,
              DispatchResult& result);

}  // namespace bridge_handoff

namespace bridge_util {

// The word ready for a Windows command line: unchanged when it is empty or
// holds no blank, tab or double quote, else quoted by the Windows rules.
std::string QuoteArgument(std::string_view word);

}  // namespace bridge_util
