#include "app/machine/GCodeRunThread.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/core/AsciiText.h"
#include "app/core/Clock.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/ProcessEnvironment.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineResults.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/RunPreCheck.h"
#include "app/machine/TGCode.h"
#include "app/machine/ToolChangeSupport.h"

namespace {

// The lines of a text as a string list splits them: at CR, LF or CR LF.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text, start, i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text, start, text.size() - start);
    return lines;
}

// The lines as the interpreter reads a program: each ended by LF.
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 1;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string FormatText(const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

constexpr const char* kBuiltInProcedure[] = {
    "  (* Tool Change Begin *)", "  G04 P0.01", nullptr /* safe Z */, "  M05", "  M09", "  G04 P2.5",
    nullptr /* park */,          "  M00"};
constexpr int kBuiltInLines = static_cast<int>(std::size(kBuiltInProcedure));

}  // namespace

RunHost& DefaultRunHost() {
    static RunHost host;
    return host;
}

GCodeRunner::GCodeRunner(MachineCommandLayer& machine, MachineStateFlags& flags, RunHost& host)
    : machine_(machine), flags_(flags), host_(host), executor_(machine, flags) {
    executor_.toolChangePending = [this] { return toolChangeState_ != 0; };
    executor_.requestToolChange = [this](int32_t tool, int32_t state) { RequestToolChange(tool, state); };
    executor_.waitMotionEnd = [this] { return WaitMotionEnd(); };
    executor_.waitQueueRoom = [this] { return WaitQueueRoom(); };
}

GCodeRunner::~GCodeRunner() {
    Close();
    promptRequest_ = 0;
    if (thread_.Joinable()) WaitUntilFinished();
}

// Every block prints a line: formatted on the stack, never allocated.
void GCodeRunner::Console(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0) machine_.Host().LogConsole(std::string_view(text, std::min<size_t>(length, sizeof text - 1)));
}

void GCodeRunner::Debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    machine_.Host().DebugLog(FormatText(format, args));
    va_end(args);
}

void GCodeRunner::Fail(const std::string& text) {
    std::lock_guard<std::mutex> guard(textLock_);
    lastError_ = text;
}

std::string GCodeRunner::LastError() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return lastError_;
}

bool GCodeRunner::JobRunning() const {
    return flags_.jobRunning;
}

bool GCodeRunner::Halted() const {
    return closing_ || flags_.stopRequest || flags_.emergencyStop || refused_;
}

bool GCodeRunner::Ending() const {
    return closing_ || flags_.stopRequest || refused_;
}

// ---- the tool-change procedure text --------------------------------------

bool GCodeRunner::SetToolChangeSnippet(const std::string& fileText) {
    FreeToolChangeSnippet();
    std::vector<std::string> lines{"  (* Tool Change Begin *)"};
    int number = 0;
    for (const std::string& raw : SplitLines(fileText)) {
        ++number;
        if (static_cast<int32_t>(raw.size()) > kMaxSnippetLineLength) {
            // A cut line would run as a different command: the built-in
            // procedure runs instead, and the operator reads why.
            char why[64];
            std::snprintf(why, sizeof why, "line %i over %i chars,", number, kMaxSnippetLineLength);
            ReportSnippetRefused(why);
            return false;
        }
        const std::string line(TrimAscii(raw, " "));
        if (!line.empty()) lines.push_back("  " + line);
    }
    snippet_ = std::move(lines);
    hasSnippet_ = true;
    return true;
}

bool GCodeRunner::LoadToolChangeSnippet(const std::string& path) {
    FreeToolChangeSnippet();
    // No file is the usual case: the built-in procedure, without a word.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    std::string text;
    const bool regular = std::filesystem::is_regular_file(path, error);
    if (regular && file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!regular || !file || file.bad()) {
        ReportSnippetRefused("the file cannot be read,");
        return false;
    }
    return SetToolChangeSnippet(text);
}

// In short lines: the console is narrow and does not wrap.
void GCodeRunner::ReportSnippetRefused(const char* why) {
    Console("ToolChange.GMC not used:\r\n%s\r\nbuilt-in procedure runs\r\n", why);
    Debug("ToolChange.GMC not used: %s the built-in procedure runs\r\n", why);
}

void GCodeRunner::FreeToolChangeSnippet() {
    snippet_.clear();
    hasSnippet_ = false;
}

int32_t GCodeRunner::GetSafeZSteps() {
    machine_.CNCMachineReadStatus();
    const int32_t z = machine_.MachinePosition().z;
    const int32_t global = executor_.Steps(machine_.Settings().safeHeightIn);
    const int32_t operation = executor_.Steps(settings_.operationRapidHeightIn);
    return std::max({z, global, operation});
}

void GCodeRunner::BuildSafeMoveSnippet(int32_t zSteps) {
    char text[96];
    std::snprintf(text, sizeof text, "  G00 Z%.4f", ToInterpreterUnits(zSteps / machine_.Settings().resolutionDpi));
    safeZLine_ = text;
    // The park at X -1 inch on the desk, wherever the program's zero lies:
    // the procedure's lines count from the registers' zero.
    const double resolution = machine_.Settings().resolutionDpi;
    std::snprintf(text, sizeof text, "  G00 X%.4f Y%.4f",
                  ToInterpreterUnits(-1.0 - machine_.ProgramZero(0) / resolution),
                  ToInterpreterUnits(-machine_.ProgramZero(1) / resolution));
    parkLine_ = text;
}

std::string GCodeRunner::NextToolChangeLine() {
    const int32_t index = procedureIndex_;
    std::string line;
    if (settings_.toolChangeMode == 1) {
        if (index == 0) line = " ( manual pause ) ";
    } else if (hasSnippet_) {
        if (index < static_cast<int32_t>(snippet_.size())) line = snippet_[index];
    } else if (index < kBuiltInLines) {
        line = index == 2 ? safeZLine_ : index == 6 ? parkLine_ : kBuiltInProcedure[index];
    }
    // After the last line the next call starts the procedure again.
    procedureIndex_ = line.empty() ? 0 : index + 1;
    return line;
}

// ---- starting ---------------------------------------------------------------

bool GCodeRunner::StartRunThread(const std::string& text) {
    Fail("");
    if (closing_) {
        Fail("The program closes");
        return false;
    }
    if (started_ && !finished_) {
        Fail("A program is running");
        return false;
    }
    if (thread_.Joinable()) thread_.Join();
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) {
        Fail("No program");
        panelRefresh_ = true;
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (static_cast<int32_t>(lines[i].size()) <= kMaxLineLength) continue;
        char message[128];
        std::snprintf(message, sizeof message, "Line %zu is longer than %i characters: nothing runs", i + 1,
                      kMaxLineLength);
        Fail(message);
        Console("%s\n", message);
        panelRefresh_ = true;
        return false;
    }
    lastExecutedLine_ = 0;
    lineReachedAtStop_ = -1;
    started_ = false;
    finished_ = false;
    // The last run's records go now, before the thread runs, so a reader
    // never takes them for the new run's.
    PublishRunRecords(nullptr, true);
    char stamp[64];
    Console("\n%s\n", TimestampText(stamp, false));
    ResetBrokenTool(machine_);
    if (!thread_.Start([this, text] { ThreadBody(text); }, 128000)) {
        finished_ = true;
        Fail("The run thread did not start");
        panelRefresh_ = true;
        return false;
    }
    Clock& clock = machine_.LayerClock();
    while (!started_) clock.SleepMs(10);
    panelRefresh_ = true;
    return true;
}

bool GCodeRunner::RunProgram(const std::string& text) {
    if (started_ && !finished_) return false;
    runFrom_ = -1;
    runTo_ = -1;
    return StartRunThread(text);
}

bool GCodeRunner::RunFromLine(const std::string& text, int32_t line) {
    if (started_ && !finished_) return false;
    runFrom_ = line;
    runTo_ = -1;
    if (StartRunThread(text)) return true;
    runFrom_ = -1;
    return false;
}

bool GCodeRunner::RunToLine(const std::string& text, int32_t line) {
    if (started_ && !finished_) return false;
    runFrom_ = -1;
    runTo_ = line + 1;
    if (StartRunThread(text)) return true;
    runTo_ = -1;
    return false;
}

bool GCodeRunner::RunMdiProgram(const std::string& text, bool fromEditLine) {
    if ((started_ && !finished_) || mdiRun_) return false;
    mdiRun_ = true;
    mdiFromEditLine_ = fromEditLine;
    runFrom_ = -1;
    runTo_ = -1;
    if (StartRunThread(text)) return true;
    mdiRun_ = false;
    mdiFromEditLine_ = false;
    return false;
}

bool GCodeRunner::RunToolChangeMdi() {
    if (IsGCodeRunning() || (started_ && !finished_)) return false;
    char text[128];
    std::snprintf(text, sizeof text, "  G90\r\n  %s\r\n  T%i S0\r\n  M05", settings_.gcodeMillimetres ? "G21" : "G20",
                  currentTool_.load());
    toolChangeAsMdi_ = true;
    char stamp[64];
    Console("\n%s\n", TimestampText(stamp, false));
    if (RunMdiProgram(text)) return true;
    toolChangeAsMdi_ = false;
    return false;
}

bool GCodeRunner::RequestToolChangeButton() {
    if (toolChangeState_ != 0 || changeInProgress_) return false;
    toolChangeState_ = 2;
    if (!IsGCodeRunning()) return RunToolChangeMdi();
    return true;
}

// ---- run control -----------------------------------------------------------

void GCodeRunner::Pause() {
    machine_.CNCMachineRequestPause(true);
}

void GCodeRunner::Continue() {
    machine_.CNCMachineRequestPause(false);
}

bool GCodeRunner::Stop() {
    const bool running = IsGCodeRunning();
    flags_.stopRequest = running;
    if (running) {
        // The run thread drains the queue at its next check; the GUI waits
        // for that rather than sending the drain itself, so it never waits
        // on the command lock while the run thread holds it.
        Clock& clock = machine_.LayerClock();
        for (int waited = 0; waited < 500 && !drained_ && !finished_; waited += 10) clock.SleepMs(10);
        clock.SleepMs(100);
    }
    return running;
}

void GCodeRunner::DrainOnStop() {
    if (!(flags_.stopRequest || closing_) || drained_) return;
    // A stop ends a pause: the held moves are dropped, and the rise to the
    // safe height must run.
    if (machine_.FeedHoldIsOn()) machine_.CNCMachineFeedHold(false);
    NoteLineReachedAtStop();
    machine_.CNCMachineStopMotion();
    drained_ = true;
}

// The moves still on the controller, the one executing included, tell
// which of the queued moves the machine stands on.
void GCodeRunner::NoteLineReachedAtStop() {
    const int status = machine_.CNCMachineReadStatus();
    const int answer = machine_.LastAnswer();
    int32_t pending = -1;
    if (answer == CNCRES_MOTION_DONE)
        pending = 0;
    else if (answer >= 0 && answer <= CNCRES_LEVEL_MAX)
        pending = status;
    if (pending >= 0) lineReachedAtStop_ = motionLines_.LineReached(machine_.MovesQueued(), pending);
}

// A run that ended with "do not return" leaves its last moves on the
// controller.  The next run starts from where they end: taken while they
// still run, the machine's position would be a point on the way, and the
// new program's first move would drive the machine back to it.
void GCodeRunner::WaitForMovesOfEarlierRuns() {
    machine_.CNCMachineReadStatus();
    const int answer = machine_.LastAnswer();
    if (answer >= 0 && answer <= CNCRES_LEVEL_MAX) WaitMotionEnd();
}

int GCodeRunner::WaitMotionEnd() {
    machine_.LayerClock().SleepMs(5);
    for (;;) {
        DrainOnStop();
        const int status = machine_.CNCMachineReadStatus();
        if (status == CNCRES_LIMIT || flags_.emergencyStop || !machine_.LinkActive()) return status;
        if (machine_.LastAnswer() == CNCRES_MOTION_DONE) return status;
        machine_.CNCMachineApplyRequests(5);
    }
}

void GCodeRunner::WaitUntilFinished() {
    Clock& clock = machine_.LayerClock();
    while (!finished_) clock.SleepMs(10);
    if (thread_.Joinable()) thread_.Join();
}

// ---- prompts and comments ----------------------------------------------------

const char* FindCommentStart(const char* text) {
    return text ? std::strchr(text, '(') : nullptr;
}

void GCodeRunner::SetStatusComment(const std::string& line) {
    if (toolChangeState_ != 0) return;
    std::lock_guard<std::mutex> guard(textLock_);
    statusComment_.clear();
    if (const char* open = FindCommentStart(line.c_str())) statusComment_.assign(open, strnlen(open, 256));
}

void GCodeRunner::ClearStatusComment() {
    std::lock_guard<std::mutex> guard(textLock_);
    statusComment_.clear();
}

std::string GCodeRunner::StatusComment() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return statusComment_;
}

std::string GCodeRunner::PromptText() const {
    char text[96];
    if (PromptRequest() == PromptKind::ProgramStop) {
        std::snprintf(text, sizeof text, "Program stop: press OK to continue");
    } else {
        std::snprintf(text, sizeof text, "Please, replace the tool with T%i", newTool_.load());
    }
    std::string prompt = text;
    const std::string comment = StatusComment();
    if (!comment.empty()) prompt += "\r\n\r\n" + comment;
    return prompt;
}

void GCodeRunner::AnswerPrompt() {
    if (PromptRequest() == PromptKind::ToolChange && newTool_ >= 0) currentTool_ = newTool_.load();
    promptRequest_ = 0;
    // The panel's tool label follows.
    panelRefresh_ = true;
}

void GCodeRunner::DropToolChange() {
    toolChangeState_ = 0;
    panelRefresh_ = true;
}

bool GCodeRunner::WaitForPrompt(PromptKind kind) {
    promptRequest_ = static_cast<int32_t>(kind);
    panelRefresh_ = true;
    // Parked operator requests (the emergency stop among them) are applied
    // while the run waits.
    while (promptRequest_ != 0 && !Halted()) machine_.CNCMachineApplyRequests(10);
    const bool answered = promptRequest_ == 0;
    promptRequest_ = 0;
    return answered;
}

// ---- the run thread ------------------------------------------------------------

void GCodeRunner::SetInterpreterOrigin(bool withFiducial) {
    machine_.CNCMachineReadStatus();
    const MachineCommandLayer::Position at = machine_.MachinePosition();
    const double resolution = machine_.Settings().resolutionDpi;
    double x = at.x / resolution, y = at.y / resolution;
    const double z = at.z / resolution;
    if (withFiducial && executor_.Fiducial().enabled) executor_.Fiducial().Inverse(&x, &y);
    executor_.SetProgramPosition(x, y, z);
    travelCheck_.SetPosition(x, y, z);
    gcode_set_units_and_position(ToInterpreterUnits(x), ToInterpreterUnits(y), ToInterpreterUnits(z), !addedLinesMm_);
}

void GCodeRunner::ThreadBody(std::string text) {
    Clock& clock = machine_.LayerClock();
    ClockParticipant participant(clock);
    activeRuns_ += 1;
    const uint32_t startTicks = clock.Ticks2ms();
    // The system (and, as set up, the display) stays awake and the screen
    // saver stays off from the run's start to its end, refused runs included.
    KeepSystemAwake();
    SuspendScreenSaver();

    flags_.stopRequest = false;
    drained_ = false;
    finished_ = false;
    lineCount_ = 0;
    executor_.programStopSeen = false;
    toolChangeState_ = 0;
    promptRequest_ = 0;
    newTool_ = -1;
    progress_ = 0;
    panelRefresh_ = true;
    ClearStatusComment();
    refused_ = false;
    refusedBeforeStart_ = false;
    travelBreach_ = {};
    // The program starts in the units of the settings; the lines the run
    // adds later follow the program's own G20/G21.
    addedLinesMm_ = settings_.gcodeMillimetres;
    lastRunMdi_ = mdiRun_.load();
    {
        std::lock_guard<std::mutex> guard(textLock_);
        runError_.clear();
    }
    started_ = true;

    WaitForMovesOfEarlierRuns();
    if (runFrom_ >= 1) RestoreSkipPosition();
    {
        const std::vector<std::string> lines = SplitLines(text);
        text.clear();
        // The interpreter reads the whole program as a file: subroutines,
        // loops and conditions run as written.  It reads this copy until
        // gcode_end.
        const std::string program = JoinedLines(lines);
        ProcessInterpreterUse use;
        flags_.jobRunning = true;
        CanonRecordList* records = nullptr;
        gcode_begin(&records);
        PublishRunRecords(records, false);
        travelCheck_ = TravelCheck(machine_.Travel());
        SetInterpreterOrigin(true);
        if (PreCheck(lines, program)) {
            const int opened = gcode_open_text(program.data(), program.size());
            if (opened == INTERP_OK) {
                BlockLoop(lines);
            } else {
                RefuseLine(lines, gcode_line_number() - 1, opened);
            }
        }
        gcode_end();
    }
    CleanUp(startTicks);
}

void GCodeRunner::BlockLoop(const std::vector<std::string>& lines) {
    lineCount_ = static_cast<int32_t>(lines.size());
    const int32_t runFrom = runFrom_, runTo = runTo_;
    // A run from a line interprets without motion until the program first
    // reaches that line; whatever runs after it (a subroutine defined
    // above it too) is real.
    bool reached = runFrom <= 0;
    bool previousPrePass = false;
    motionLines_.Reset();
    for (;;) {
        if (Halted()) break;
        int code = gcode_read_block();
        const int32_t line = gcode_line_number() - 1;
        // The end of the text ends the program as M2 would; the closing "%"
        // too.
        if (code == INTERP_ENDFILE || code == NCE_FILE_ENDS_WITHOUT_END || code == NCE_FILE_ENDS_WITHOUT_PERCENT) break;
        // A block-delete line is passed over.
        if (code == INTERP_EXECUTE_FINISH) continue;
        // A run to a line ends where the program reaches that line.
        if (runTo > 0 && line >= runTo) break;
        if (code > INTERP_ENDFILE) {
            RefuseLine(lines, line, code);
            break;
        }
        lastExecutedLine_ = line;
        reached = reached || line >= runFrom;
        const bool prePass = !reached;
        if (previousPrePass && !prePass) {
            if (!MoveToSkipPosition()) break;
            panelRefresh_ = true;
        }
        previousPrePass = prePass;
        if (!prePass) motionLines_.LineStarts(machine_.MovesQueued(), line);
        static const std::string kNoText;
        const std::string& text = line >= 0 && line < lineCount_ ? lines[line] : kNoText;
        code = RunBlock(text, prePass);
        if (code > INTERP_ENDFILE) {
            RefuseLine(lines, line, code);
            break;
        }
        if (travelBreach_) {
            RefuseLineBeyondTravel(lines, line, travelBreach_);
            break;
        }
        if (Halted()) break;
        if (prePass) continue;
        if (toolChangeState_ != 0) {
            if (toolChangeState_ == 2) {
                ResetBrokenTool(machine_);
                RequestToolChange(currentTool_, 2);
            }
            if (flags_.emergencyStop) break;
            // A line that stops and changes the tool prompts once, in the
            // procedure.
            executor_.programStopSeen = false;
            RunToolChangeProcedure();
        } else if (executor_.programStopSeen) {
            WaitForPrompt(PromptKind::ProgramStop);
            executor_.programStopSeen = false;
        }
        if (flags_.emergencyStop) break;
        progress_ = static_cast<int32_t>(static_cast<int64_t>(line) * 100 / (lineCount_ + 1));
        if (code == INTERP_EXIT) break;
    }
}

void GCodeRunner::RefuseLine(const std::vector<std::string>& lines, int32_t line, int code) {
    RefuseLine(lines, line, ProcessInterpreter().interp_error_reason(code));
}

void GCodeRunner::RefuseLine(const std::vector<std::string>& lines, int32_t line, const std::string& reason) {
    const std::string text = line >= 0 && line < static_cast<int32_t>(lines.size()) ? lines[line] : std::string();
    char heading[48];
    std::snprintf(heading, sizeof heading, "Line %i refused", line + 1);
    if (line >= 0) lastExecutedLine_ = line;
    Refuse(heading, reason, text);
}

void GCodeRunner::RefuseLineBeyondTravel(const std::vector<std::string>& lines, int32_t line,
                                         const TravelBreach& breach) {
    RefuseLine(lines, line, TravelBreachText(breach, travelCheck_.Travel()));
}

bool GCodeRunner::PreCheck(const std::vector<std::string>& lines, const std::string& program) {
    RunPreCheckSetup setup;
    setup.x = travelCheck_.X(), setup.y = travelCheck_.Y(), setup.z = travelCheck_.Z();
    setup.inch = !settings_.gcodeMillimetres;
    setup.startState = &ProcessInterpreter();
    setup.budget = ProcessInterpreter().Budget();
    setup.fiducial = executor_.Fiducial().enabled ? &executor_.Fiducial() : nullptr;
    setup.runFrom = runFrom_;
    setup.runTo = runTo_;
    const RunPreCheckResult result = PreCheckRun(program, setup, travelCheck_.Travel());
    if (result.line < 0) return true;
    // Nothing of the program has run: the machine stays where it is.
    refusedBeforeStart_ = true;
    if (result.breach) {
        RefuseLineBeyondTravel(lines, result.line, result.breach);
    } else {
        RefuseLine(lines, result.line, result.reason);
    }
    return false;
}

void GCodeRunner::Refuse(const char* heading, int code, const std::string& text) {
    Refuse(heading, ProcessInterpreter().interp_error_reason(code), text);
}

void GCodeRunner::Refuse(const char* heading, const std::string& reason, const std::string& text) {
    std::string report = std::string(heading) + ": " + reason;
    if (!text.empty()) report += "\n" + text.substr(0, 256);
    Console("%s\r\nThe program stops here: nothing of this line runs.\r\n", report.c_str());
    refused_ = true;
    std::lock_guard<std::mutex> guard(textLock_);
    runError_ = report;
}

void GCodeRunner::DropRecordsFrom(int first) {
    CanonRecordList* const records = records_.get();
    if (!records) return;
    records->Lock();
    records->Truncate(first);
    records->Unlock();
}

std::string GCodeRunner::RunError() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return runError_;
}

void GCodeRunner::PublishRunRecords(CanonRecordList* records, bool newRun) {
    std::shared_ptr<CanonRecordList> last;  // freed outside the lock
    std::lock_guard<std::mutex> hold(recordsLock_);
    last = std::move(records_);
    records_.reset(records);
    processedRecords_ = 0;
    if (newRun) ++runNumber_;
}

RunRecordsView GCodeRunner::LiveRunRecords() const {
    std::lock_guard<std::mutex> hold(recordsLock_);
    return {records_, runNumber_, processedRecords_.load()};
}

const CanonRecordList* GCodeRunner::RunRecords() const {
    std::lock_guard<std::mutex> hold(recordsLock_);
    return records_.get();
}

// Only this thread replaces records_ during a run, so it reads its own
// pointer without the lock.
template <typename Interpret>
int GCodeRunner::InterpretIntoRunRecords(Interpret interpret) {
    CanonRecordList* const before = records_.get();
    CanonRecordList* records = before;
    if (before) before->Lock();
    const int code = interpret(&records);
    if (before) before->Unlock();
    // The interpreter makes an array when it was given none.
    if (records != before) PublishRunRecords(records, false);
    return code;
}

bool GCodeRunner::WaitQueueRoom() {
    int status = machine_.CNCMachineReadStatus();
    if (status == CNCRES_LIMIT) machine_.CNCMachineEmStopWithCause();
    while (status != CNCRES_LIMIT && status >= kQueueHighWater && !Halted()) {
        machine_.CNCMachineApplyRequests(5);
        status = machine_.CNCMachineReadStatus();
        if (status == CNCRES_LIMIT) machine_.CNCMachineEmStopWithCause();
    }
    return !Halted();
}

bool GCodeRunner::ExecuteRecords(int first, bool prePass) {
    CanonRecordList* const records = records_.get();
    if (!records) return true;
    const int end = records->Count();
    const auto placement = [this]() -> const FiducialTransform* {
        return executor_.Fiducial().enabled && toolChangeState_ == 0 ? &executor_.Fiducial() : nullptr;
    };
    // Soft limits: nothing of a block whose motion leaves the travel
    // reaches the machine.
    if (!prePass) {
        TravelCheck ahead = travelCheck_;
        for (int k = first; k < end; ++k) {
            CanonRecord record;
            if (!records->GetAt(k, &record)) continue;
            if (const TravelBreach breach = ahead.Check(record, placement())) {
                travelBreach_ = breach;
                refused_ = true;
                return false;
            }
        }
    }
    for (int k = first; k < end; ++k) {
        CanonRecord record;
        if (!records->GetAt(k, &record)) continue;
        if (!prePass) WaitQueueRoom();
        if (Halted()) return false;
        travelCheck_.Check(record, nullptr);
        executor_.Execute(record, prePass);
        processedRecords_ = k + 1;
        if (!prePass) {
            machine_.CNCMachineApplyRequests(0);
            if (Halted()) return false;
        }
    }
    return true;
}

int GCodeRunner::RunBlock(const std::string& text, bool prePass) {
    const int first = records_ ? records_->Count() : 0;
    // An empty line keeps the comment of the line before it.
    if (!text.empty()) {
        if (!prePass) Console("%s\r\n", text.c_str());
        SetStatusComment(text);
    }
    const int code = InterpretIntoRunRecords([](CanonRecordList** records) { return gcode_execute_block(records); });
    if (code > INTERP_ENDFILE) {
        // Nothing of a refused block reaches the machine, nor stays among
        // the run's records.
        DropRecordsFrom(first);
        return code;
    }
    if (!ExecuteRecords(first, prePass) && travelBreach_) DropRecordsFrom(first);
    return code;
}

bool GCodeRunner::RunProgramLine(const std::string& line) {
    const int first = records_ ? records_->Count() : 0;
    Console("%s\r\n", line.c_str());
    SetStatusComment(line);
    const int code = InterpretIntoRunRecords(
        [&line](CanonRecordList** records) { return gcode_interpret_text_simple(line.c_str(), -1, records); });
    if (code > INTERP_ENDFILE) {
        // A ToolChange.GMC line the interpreter refuses ends the run as a
        // program line does.
        DropRecordsFrom(first);
        Refuse("Tool change procedure: a line refused", code, line);
        return false;
    }
    const bool executed = ExecuteRecords(first, false);
    if (travelBreach_)
        Refuse("Tool change procedure: a line refused", TravelBreachText(travelBreach_, travelCheck_.Travel()), line);
    return executed;
}

void GCodeRunner::RiseToSafeZ() {
    const int32_t safeZ = GetSafeZSteps();
    const MachineCommandLayer::Position at = machine_.MachinePosition();
    if (at.z < safeZ) machine_.CNCMachineMoveTo(at.x, at.y, safeZ, 0, machine_.Settings().fastSps);
}

void GCodeRunner::CleanUp(uint32_t startTicks) {
    Clock& clock = machine_.LayerClock();
    cleanUp_ = true;
    DrainOnStop();
    // A refused line ends the run as a fault: the moves before it run out,
    // the tool rises out of the work while the spindle still turns, then
    // the spindle stops, whatever "do not return" says; nothing parks.
    // A program refused before its first move leaves the machine as it was.
    const bool refused = refused_;
    const bool waits = (!settings_.doNotReturn || refused) && !refusedBeforeStart_;
    if (waits) {
        machine_.CNCMachineReadStatus();
        clock.SleepMs(5);
        WaitMotionEnd();
        clock.SleepMs(5);
    }
    // "Do not return" ends the run without waiting for the machine.
    const int result = waits ? WaitMotionEnd() : machine_.CNCMachineReadStatus();
    if (refused && waits && !mdiRun_ && !flags_.emergencyStop && result != CNCRES_LIMIT) {
        RiseToSafeZ();
        WaitMotionEnd();
    }
    if (waits) {
        machine_.CNCMachineSpindleOff();
        machine_.CNCMachineMist(false);
    }
    machine_.CNCMachineReadStatus();
    if (result == CNCRES_LIMIT) machine_.CNCMachineEmStopWithCause();
    toolChangeAsMdi_ = false;

    if (!refused && !mdiRun_ && !flags_.emergencyStop && !settings_.doNotReturn) {
        RiseToSafeZ();
        if (!machine_.CNCMachineIsHalted()) {
            machine_.CNCMachineReadStatus();
            const MachineCommandLayer::Position at = machine_.MachinePosition();
            double parkX = -1.0, parkY = 0.0;
            int32_t speed = machine_.Settings().fastSps;
            if (settings_.parkAtParkPosition) {
                ComputeToolParkPosition(machine_, &parkX, &parkY);
                speed = machine_.Settings().maxSps;
            }
            // The park is a place on the desk, wherever the program's zero lies.
            MoveToAndVerifyRetry(machine_, ClampToInt32(int64_t{executor_.Steps(parkX)} - machine_.ProgramZero(0)),
                                 ClampToInt32(int64_t{executor_.Steps(parkY)} - machine_.ProgramZero(1)), at.z, speed,
                                 0);
            machine_.CNCMachineWaitMotionEnd(0);
        }
    }

    mdiRun_ = false;
    mdiFromEditLine_ = false;
    runFrom_ = -1;
    runTo_ = -1;
    ClearStatusComment();
    ResetBrokenTool(machine_);
    cleanUp_ = false;
    panelRefresh_ = true;
    char stamp[64];
    Console("%s\n", TimestampText(stamp, false));
    Console("Program Time: %.2f sec\n\n", (clock.Ticks2ms() - startTicks) * 0.002);
    AllowSystemSleep();
    RestoreScreenSaver();
    host_.PostRunFinished();
    flags_.jobRunning = false;
    panelRefresh_ = true;
    activeRuns_ -= 1;
    finished_ = true;
}

// ---- partial runs -------------------------------------------------------------

void GCodeRunner::RestoreSkipPosition() {
    machine_.CNCMachineReadStatus();
    const MachineCommandLayer::Position at = machine_.MachinePosition();
    SkipState& skip = executor_.Skip();
    skip.x = at.x, skip.y = at.y, skip.z = at.z;
    skip.feed = executor_.Feed();
    skip.mist = false;
    skip.flood = false;
    skip.spindle = machine_.SpindleOn() ? CANON_SPINDLE_CW : 0;
    skip.spindleSpeed = machine_.SpindleRpm();
}

bool GCodeRunner::MoveToSkipPosition() {
    Clock& clock = machine_.LayerClock();
    const SkipState skip = executor_.Skip();
    machine_.CNCMachineWaitMotionEnd(0);
    machine_.CNCMachineReadStatus();
    if (skip.spindle != 0) {
        machine_.CNCMachineSetSpindleRpm(skip.spindleSpeed);
        if (skip.spindle == CANON_SPINDLE_CW) {
            machine_.CNCMachineSpindleOnCW();
        } else {
            machine_.CNCMachineSpindleOnCCW();
        }
        if (flags_.emergencyStop) return false;
        machine_.CNCMachineDwell(1.75);
        if (flags_.emergencyStop) return false;
        if (skip.mist) {
            machine_.CNCMachineMist(true);
            machine_.CNCMachineDwell(0.25);
        }
        if (flags_.emergencyStop) return false;
    }
    machine_.CNCMachineWaitMotionEnd(0);
    machine_.CNCMachineReadStatus();
    Debug("Skip_X=%i, Skip_Y=%i, Skip_Z=%i\n", skip.x, skip.y, skip.z);
    if (skip.x != SkipState::kUnset && skip.y != SkipState::kUnset && skip.z != SkipState::kUnset) {
        const MachineLayerSettings& s = machine_.Settings();
        MachineCommandLayer::Position at = machine_.MachinePosition();
        const int32_t safe = executor_.Steps(settings_.routeSafeHeightIn);
        if (at.z < safe) {
            machine_.CNCMachineMoveTo(at.x, at.y, safe, 0, s.startSps);
            if (flags_.emergencyStop) return false;
        }
        at = machine_.MachinePosition();
        machine_.CNCMachineMoveTo(skip.x, skip.y, at.z, 0, s.maxSps / 2);
        if (flags_.emergencyStop) return false;
        clock.SleepMs(20);
        machine_.CNCMachineReadStatus();
        clock.SleepMs(20);
        machine_.CNCMachineMoveTo(skip.x, skip.y, skip.z, 0, s.startSps);
        if (flags_.emergencyStop) return false;
    }
    clock.SleepMs(10);
    machine_.CNCMachineWaitMotionEnd(0);
    machine_.CNCMachineReadStatus();
    return true;
}

// ---- tool change ------------------------------------------------------------------

void GCodeRunner::RequestToolChange(int32_t tool, int32_t state) {
    toolChangeState_ = state;
    panelRefresh_ = true;
    WaitMotionEnd();
    machine_.CNCMachineReadStatus();
    procedureIndex_ = 0;
    const MachineCommandLayer::Position at = machine_.MachinePosition();
    returnX_ = at.x, returnY_ = at.y, returnZ_ = at.z;
    returnSpeed_ = machine_.SpindleRpm();
    newTool_ = tool;
    // The procedure's lines are written in the program's units in force.
    addedLinesMm_ = ProcessInterpreter().Settings().length_units == 2;
    BuildSafeMoveSnippet(GetSafeZSteps());
}

int32_t GCodeRunner::RunToolChangeProcedure() {
    changeInProgress_ = true;
    // Where the program was: the procedure's lines start from the machine's
    // position, and the program goes on from its own.
    const double program[3] = {travelCheck_.X(), travelCheck_.Y(), travelCheck_.Z()};
    // The feed too: the interpreter, restored, does not set it again.
    const int32_t feed = executor_.Feed();
    gcode_save_state();
    // The procedure's lines are the machine's: the park lies where it lies
    // whatever offsets the program set.
    gcode_clear_offsets();
    SetInterpreterOrigin(false);
    const int32_t result = RunProcedureLines();
    gcode_restore_state();
    executor_.SetFeed(feed);
    executor_.SetProgramPosition(program[0], program[1], program[2]);
    travelCheck_.SetPosition(program[0], program[1], program[2]);
    changeInProgress_ = false;
    panelRefresh_ = true;
    return result;
}

int32_t GCodeRunner::RunProcedureLines() {
    procedureRunning_ = true;
    panelRefresh_ = true;
    machine_.CNCMachineSpindleOffIfOn();
    procedureIndex_ = 0;
    executor_.programStopSeen = false;
    bool prompted = false;
    if (!(settings_.zeroAtToolChange && !settings_.depthLimiter && !toolChangeAsMdi_)) {
        for (std::string line = NextToolChangeLine(); !line.empty(); line = NextToolChangeLine()) {
            RunProgramLine(line);
            if (executor_.programStopSeen) {
                procedureRunning_ = true;
                WaitForPrompt(PromptKind::ToolChange);
                prompted = true;
                executor_.programStopSeen = false;
            }
            if (Halted()) break;
        }
    }
    // Every change stops for the operator, whatever the procedure held (the
    // manual mode's pause, a ToolChange.GMC without M0, none at all with
    // "Z0M"): the spindle must not restart with the old tool.
    if (!prompted && !Halted()) WaitForPrompt(PromptKind::ToolChange);
    if (WaitMotionEnd() == CNCRES_LIMIT) machine_.CNCMachineEmStopWithCause();
    procedureRunning_ = false;
    panelRefresh_ = true;
    if (flags_.emergencyStop) return 0;
    executor_.programStopSeen = false;

    const auto endOnStop = [this] {
        const int32_t state = toolChangeState_.exchange(0);
        panelRefresh_ = true;
        return state;
    };
    if (!(toolChangeAsMdi_ && toolChangeState_ == 1)) {
        if (Ending()) return endOnStop();
        char text[160];
        std::vector<std::string> restart;
        std::snprintf(text, sizeof text, "  %s S%5.0f ", settings_.spindleClockwise ? "M03" : "M04",
                      returnSpeed_.load());
        restart.emplace_back(text);
        if (settings_.slowVacuum) restart.emplace_back("  M07");
        restart.emplace_back("  G04 P2.0");
        if (!settings_.slowVacuum) restart.emplace_back("  M07");
        for (const std::string& line : restart) {
            RunProgramLine(line);
            if (flags_.emergencyStop) return 0;
            if (Ending()) return endOnStop();
        }
        machine_.LayerClock().SleepMs(100);
        // The program goes on from where it was when the change began (the
        // interpreter's position is restored with its state): X and Y at the
        // height the procedure left, then Z, in machine coordinates whatever
        // offsets the program set.
        const double resolution = machine_.Settings().resolutionDpi;
        std::snprintf(text, sizeof text, "  G53 G00 X%6.4f Y%6.4f", ToInterpreterUnits(returnX_ / resolution),
                      ToInterpreterUnits(returnY_ / resolution));
        RunProgramLine(text);
        if (flags_.emergencyStop) return 0;
        if (Ending()) return endOnStop();
        // At the start speed: the program may not have set a feed yet.
        std::snprintf(text, sizeof text, "  G53 G01 Z%6.4f F%.1f", ToInterpreterUnits(returnZ_ / resolution),
                      ToInterpreterUnits(machine_.Settings().startSps * 60.0 / resolution));
        RunProgramLine(text);
        if (flags_.emergencyStop) return 0;
        if (Ending()) return endOnStop();
    }
    RunProgramLine("  (* Tool Change End *)");
    return endOnStop();
}
