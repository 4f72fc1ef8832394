/*
 * Keeps one pending bridge request and a bounded queue behind it in a single file-wide state. A
 * new request is checked and copied first, then becomes the pending one or joins the queue. Once
 * the caller has dealt with the pending request and cleared its flag, TakeNextBridgeRequest moves
 * the oldest waiting one into its place. Answers go to the reply slot stored with each request.
 * The settings record, the import report and the hand-over file name are built from their
 * arguments alone and leave the queue untouched.
 */
#include "app/bridges/PendingBridgeRequest.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/Length.h"
#include "bridgecommon/HandoffAnswer.h"
#include "platform/AnsiCodePage.h"
#include "platform/NumberText.h"

namespace {

PendingBridgeState state;

constexpr size_t kNarrowedLimit = 1023;

// Each UTF-16 unit below 256 as that byte, every other one as a blank.
std::string Narrowed(const std::string& text) {
    std::u16string units;
    // Text that is not valid UTF-8 narrows to an empty string.
    if (!mivra::platform::DecodeUtf8(text, units)) return std::string();
    std::string bytes;
    // Works on UTF-16 units: U+00E9 becomes the byte E9, U+0141 one blank, and a character above
    // U+FFFF two blanks, one for each surrogate.
    for (char16_t unit : units) {
        if (bytes.size() >= kNarrowedLimit) break;
        bytes.push_back(unit < 256 ? static_cast<char>(unit) : ' ');
    }
    return bytes;
}

std::string Fixed(double value, int decimals) {
    return mivra::platform::FixedText(value, decimals);
}

// The part of a path after its last '/', '\' or ':'.
std::string FileNamePart(const std::string& path) {
    // The colon counts as a separator as well, so "C:board.zip" gives "board.zip"; a path ending
    // in a separator gives an empty name.
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

PendingBridgeState& PendingBridge() {
    return state;
}

std::string CheckedBridgeInput(const std::string& path) {
    std::u16string check;
    struct stat st {};
    // The longest path accepted has 1,039 bytes. The disk is asked only about bytes that do not
    // decode as UTF-8, so a well-formed path passes here even when nothing exists under it.
    if (path.size() >= static_cast<size_t>(kPendingBridgeInputSize - 1) ||
        (!mivra::platform::DecodeUtf8(path, check) && stat(path.c_str(), &st) != 0))
        throw EConvertError(kInvalidUnicodeFileNameText);
    return path;
}

void SetPendingBridgeInput(const std::string& path) {
    // Cleared before the check because the check may throw, and the former path must not survive a
    // refused one.
    state.input.clear();
    state.input = CheckedBridgeInput(path);
}

void SetPendingBridgeRequest(const torvane::TExternalCommandLine& request, uint32_t handOffTick) {
    // Everything is gathered in a local request, so an exception from the path check or the full
    // queue leaves the shared state as it was.
    QueuedBridgeRequest taken;
    taken.input = CheckedBridgeInput(request.InputPath);
    taken.bridgeName = request.BridgeName;
    taken.bridgeVersion = request.BridgeVersion;
    taken.spaceMm = request.SpaceGiven ? request.SpaceMm : 0;
    taken.replyTo = request.ReplyTo;
    taken.handOffTick = handOffTick;
    // Without an input nothing is queued, as the pending flag must stand only beside one.
    if (taken.input.empty()) return;
    // With the pending request, at most 33 are held at a time. The exception is the only sign of
    // refusal given here; passing the reason on to the reply slot falls to the caller.
    if (state.pending) {
        // Refused rather than waiting without a bound; the sender is told.
        if (state.waiting.size() >= kMaxWaitingBridgeRequests)
            throw EConvertError("Mivra has " + std::to_string(kMaxWaitingBridgeRequests) +
                                " bridge requests waiting already; export again once it has imported them.");
        // Logged before the move below, which takes the path out of the local request.
        DebugPrintf("Bridge request waits behind %zu: '%s'\r\n", state.waiting.size() + 1, taken.input.c_str());
        state.waiting.push_back(std::move(taken));
        return;
    }
    state.input = std::move(taken.input);
    state.bridgeName = std::move(taken.bridgeName);
    state.bridgeVersion = std::move(taken.bridgeVersion);
    state.spaceMm = taken.spaceMm;
    state.replyTo = std::move(taken.replyTo);
    state.lastHandOffTick = handOffTick;
    state.pending = true;
}

bool TakeNextBridgeRequest() {
    // Also false while a request is still pending, so the caller has to clear that flag first.
    if (state.pending || state.waiting.empty()) return false;
    QueuedBridgeRequest next = std::move(state.waiting.front());
    state.waiting.pop_front();
    state.input = std::move(next.input);
    state.bridgeName = std::move(next.bridgeName);
    state.bridgeVersion = std::move(next.bridgeVersion);
    state.spaceMm = next.spaceMm;
    // Overwrites the former slot, so the finished request must have been answered before this
    // call.
    state.replyTo = std::move(next.replyTo);
    state.lastHandOffTick = next.handOffTick;
    state.pending = true;
    return true;
}

void AnswerBridgeRequest(const std::string& replyTo, bridge_handoff::AnswerKind kind, const std::string& text) {
    if (replyTo.empty()) return;
    if (!bridge_handoff::SendAnswer(replyTo, kind, text))
        DebugPrintf("Bridge request: the answer to '%s' could not be sent\r\n", replyTo.c_str());
}

void AnswerPendingBridgeRequest(bridge_handoff::AnswerKind kind, const std::string& text) {
    // The slot is emptied before anything is sent, so a second call finds no slot and sends
    // nothing. The explicit clear is needed because a moved-from string has no guaranteed content.
    const std::string replyTo = std::move(state.replyTo);
    state.replyTo.clear();
    AnswerBridgeRequest(replyTo, kind, text);
}

void RefuseAllBridgeRequests(const std::string& reason) {
    if (state.pending) AnswerPendingBridgeRequest(bridge_handoff::AnswerKind::Refused, reason);
    for (const QueuedBridgeRequest& request : state.waiting)
        AnswerBridgeRequest(request.replyTo, bridge_handoff::AnswerKind::Refused, reason);
    // Done after the loop, which still needs the slots of the waiting requests.
    state.waiting.clear();
    state.pending = false;
}

void WriteBridgeRequest(uint32_t tick, const torvane::TExternalCommandLine& request) {
    IniFileWriteBatch batch(GetIniPath());
    IniWriteString(kBridgeRequestSection, "Name", Narrowed(request.BridgeName).c_str());
    IniWriteString(kBridgeRequestSection, "Version", Narrowed(request.BridgeVersion).c_str());
    IniWriteString(kBridgeRequestSection, "FileZIP", Narrowed(request.InputPath).c_str());
    IniWriteDouble(kBridgeRequestSection, "SpaceMM", request.SpaceGiven ? request.SpaceMm : 0);
    // Ticks from 2147483648 on are stored as negative numbers, and the cast in ReadBridgeRequest
    // turns them back: 4294967295 is written as -1.
    IniWriteInt(kBridgeRequestSection, "ParamL", static_cast<int32_t>(tick));
    IniWriteString(kBridgeRequestSection, "Reply", request.ReplyTo.c_str());
    batch.Commit();
}

bool ReadBridgeRequest(BridgeRequestRecord& record) {
    char name[256], version[64], file[260], reply[64];
    IniReadString(kBridgeRequestSection, "Name", name, sizeof name, "");
    IniReadString(kBridgeRequestSection, "Version", version, sizeof version, "");
    IniReadString(kBridgeRequestSection, "FileZIP", file, sizeof file, "");
    IniReadString(kBridgeRequestSection, "Reply", reply, sizeof reply, "");
    record.name = name;
    record.version = version;
    record.file = file;
    // Text that is not a slot name becomes empty, which AnswerBridgeRequest takes as no answer
    // wanted.
    record.reply = bridge_handoff::IsReplySlotName(reply) ? reply : "";
    record.clearanceMm = IniReadDouble(kBridgeRequestSection, "SpaceMM", 0);
    record.tick = static_cast<uint32_t>(IniReadInt(kBridgeRequestSection, "ParamL", 0));
    // A clearance that is not a number fails both comparisons and so makes the record invalid.
    return !record.file.empty() && record.tick != 0 && record.clearanceMm >= 0 &&
           record.clearanceMm <= torvane::kMaxSpaceMm;
}

std::string BridgeImportReport(const std::string& name, const std::string& version, const std::string& input,
                               double clearanceMm) {
    std::string text;
    if (!name.empty() && !version.empty()) text += name + " v" + version + " Lonvex\r\n\r\n";
    if (!input.empty()) text += "Import ODB++ Archive: " + FileNamePart(input) + "\r\n";
    // A clearance of 0.2 mm is 7.874 mil and is shown as "0.200 mm ( 7.9 mil )".
    if (clearanceMm > 0.001)
        text += "\r\nPCB Design Rules \xE2\x80\x94 Min. Clearance: " + Fixed(clearanceMm, 3) + " mm ( " +
                Fixed(clearanceMm * Length::kInchPerMm * 1000, 1) + " mil )";
    return text;
}

std::string BridgeRequestFileName(uint32_t tick) {
    char name[32];
    // The hexadecimal number is not padded: tick 255 gives "~FF.opn". Eight digits at most fit the
    // buffer easily.
    std::snprintf(name, sizeof name, "~%X.opn", tick);
    char path[kDataPathSize + 64] = {};
    return GetWorkPath(path, sizeof path, name) ? std::string(path) : std::string();
}

void ResetPendingBridgeForTesting() {
    state = PendingBridgeState{};
}
