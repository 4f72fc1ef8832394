#pragma once
// The G-code run thread and its run control.  One run at a time: the GUI
// thread starts it on a copy of a program text (the whole program, a run
// from or to a line, an MDI line, the manual tool-change procedure); the run
// thread interprets the text as a whole program through the process
// interpreter (o-word subroutines and loops run as written), block by block
// as the program reaches them, and hands every canonical record to the
// CanonExecutor, keeping the controller's queue filled up to
// kQueueHighWater moves.  A block the interpreter refuses ends the run
// before any of it moves the machine (RunError says why).  The GUI learns of
// the end through RunHost::PostRunFinished (UM_RUN_FINISHED) and through the
// state queries, which the main window's timer polls.
//
// The run thread and the GUI meet only through atomic flags, the status
// comment (under its own lock), the run's records (below) and the prompt
// handshake: at a program stop
// (M0/M00) and at a tool change the run thread raises PromptRequest and
// sleeps until the GUI answers it (AnswerPrompt), or until a stop or an
// emergency stop ends the wait.  Operator requests (pause, spindle, mist,
// feed) go through the command layer, which parks them while a job runs;
// the run thread applies them in its queue wait and after every record.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/machine/CanonExecutor.h"
#include "app/machine/CanonRecordList.h"
#include "app/machine/InterpreterSettings.h"
#include "app/machine/MachineTravel.h"
#include "app/machine/MotionLineLog.h"
#include "platform/Thread.h"

class MachineCommandLayer;
struct MachineStateFlags;

// The start of a line's comment: its first "("; null when it has none.
const char* FindCommentStart(const char* text);

// Settings of a run, read by the main window from its settings.
struct RunSettings {
    bool gcodeMillimetres = false;      // "GCodeUnits[mm]": program units are millimetres
    bool doNotReturn = false;           // "DNRT": no wait, spindle off, retract or park at the end
    bool parkAtParkPosition = false;    // "GPPAE": park at the park point, else at X -1 in, Y 0
    int32_t toolChangeMode = 0;         // "ToolChangeModeVRKE": 1 manual pause
    bool zeroAtToolChange = false;      // "Z0M"
    bool depthLimiter = false;          // "DepthLimiter"
    bool spindleClockwise = true;       // "SpindleCW"
    bool slowVacuum = false;            // "SlowVacuum"
    double operationRapidHeightIn = 0;  // rapid height of the current operation profile
    double routeSafeHeightIn = 0.15;    // safe height of the route profile (repositioning)
};

// What the run thread asks of the program around it.
class RunHost {
public:
    virtual ~RunHost() = default;
    // UM_RUN_FINISHED (3244, 0, 0) to the main window; once per run.
    virtual void PostRunFinished() {}
};
RunHost& DefaultRunHost();

// The run's canonical records as another thread reads them while the run
// goes on.  Each run publishes an array of its own and never frees one a
// reader still holds; the run thread appends to it under the array's lock,
// so a reader walks it under that lock too (DrawGCodePath does).
struct RunRecordsView {
    std::shared_ptr<CanonRecordList> records;  // null before a run's interpretation began
    uint32_t run = 0;                          // the runs started so far; the array belongs to this one
    int32_t processed = 0;                     // records handed to the machine (first ones of the array)
};

// What the run thread waits for the operator about.
enum class PromptKind : int32_t { None = 0, ToolChange = 1, ProgramStop = 2 };

class GCodeRunner {
public:
    // A longer line is refused before anything runs: the interpreter would
    // refuse it when the run reaches it.
    static constexpr int32_t kMaxLineLength = kLongestProgramLine;
    // The controller's queue is filled up to this many moves.
    static constexpr int32_t kQueueHighWater = 200;
    // Lines of ToolChange.GMC longer than this refuse the file.
    static constexpr int32_t kMaxSnippetLineLength = 239;

    GCodeRunner(MachineCommandLayer& machine, MachineStateFlags& flags, RunHost& host = DefaultRunHost());
    // Stops a run that is still going and waits for its end.
    ~GCodeRunner();
    GCodeRunner(const GCodeRunner&) = delete;
    GCodeRunner& operator=(const GCodeRunner&) = delete;

    // Set on the GUI thread while no run is active.
    void SetSettings(const RunSettings& settings) {
        settings_ = settings;
        addedLinesMm_ = settings.gcodeMillimetres;
    }
    const RunSettings& Settings() const { return settings_; }
    CanonExecutor& Executor() { return executor_; }

    // --- Tool-change procedure text ---
    // The lines of ToolChange.GMC (LoadToolChangeSnippet): empty lines
    // skipped, others trimmed and indented by two blanks after the begin
    // comment.  False (the built-in procedure is used) for a line over
    // kMaxSnippetLineLength, or a file that cannot be read.
    bool SetToolChangeSnippet(const std::string& fileText);
    bool LoadToolChangeSnippet(const std::string& path);
    void FreeToolChangeSnippet();

    // --- Starting (GUI thread) ---
    // False when a run is active, the text is empty, a line is too long
    // (LastError names it) or the thread does not start.
    bool RunProgram(const std::string& text);
    // Interprets lines 0 .. line - 1 without motion, restores spindle, mist
    // and position, then runs from line.
    bool RunFromLine(const std::string& text, int32_t line);
    // Runs lines 0 .. line and ends where line + 1 stands.
    bool RunToLine(const std::string& text, int32_t line);
    // A short program without the final retract and park (MDI line, tool
    // test); false also while an MDI run is flagged.
    bool RunMdiProgram(const std::string& text, bool fromEditLine = false);
    // The manual tool-change procedure for the current tool.
    bool RunToolChangeMdi();
    // The "Tool Change" button: nothing while a change is pending or in
    // progress; otherwise state 2, and the procedure runs now (no program
    // running) or after the current line.
    bool RequestToolChangeButton();
    // Why the last start was refused ("" when it was not).
    std::string LastError() const;
    // Why the last run ended early at a line the interpreter refused: "Line
    // N refused: reason", the line's text after a line break; "" when it
    // did not.  Read after the run finished.
    std::string RunError() const;
    // Whether the last run was an MDI run (its lines are not the editor's).
    bool LastRunWasMdi() const { return lastRunMdi_; }

    // --- Run control (GUI thread) ---
    void Pause();
    void Continue();
    // Stop: the stop request when a program runs; then the controller's
    // queue is drained.  True when a program was running.
    bool Stop();
    // The main window closes: the line loop ends at its next check, a pause
    // or prompt wait ends, and no run starts again.
    void Close() { closing_ = true; }
    // Waits (sleeping on the machine's clock) until the run thread has
    // finished, then joins it.
    void WaitUntilFinished();

    // --- State (any thread) ---
    bool IsGCodeRunning() const { return started_ && !finished_ && activeRuns_ > 0; }
    bool Started() const { return started_; }
    bool Finished() const { return finished_; }
    bool JobRunning() const;
    bool CleanUpPhase() const { return cleanUp_; }
    bool MdiRun() const { return mdiRun_; }
    bool MdiFromEditLine() const { return mdiFromEditLine_; }
    int32_t Progress() const { return progress_; }
    int32_t LastExecutedLine() const { return lastExecutedLine_; }
    // The line of the move the machine was executing (or had last done)
    // when a stop drained the controller's queue; the last line read when
    // the stop found no count of the queue.
    int32_t LineReachedAtStop() const {
        const int32_t line = lineReachedAtStop_;
        return line >= 0 ? line : lastExecutedLine_.load();
    }
    int32_t LineCount() const { return lineCount_; }
    int32_t RunTo() const { return runTo_; }
    int32_t ToolChangeState() const { return toolChangeState_; }
    bool ToolChangeInProgress() const { return changeInProgress_; }
    bool ProcedureRunning() const { return procedureRunning_; }
    int32_t NewTool() const { return newTool_; }
    int32_t CurrentTool() const { return currentTool_; }
    void SetCurrentTool(int32_t tool) { currentTool_ = tool; }
    // The timer's panel-refresh request, taken (cleared) by the reader.
    bool TakePanelRefreshRequest() { return panelRefresh_.exchange(false); }
    // The run's canonical records; read only after the run finished.
    const CanonRecordList* RunRecords() const;
    // The current (or last) run's records and how far it has got; safe on
    // any thread at any time.
    RunRecordsView LiveRunRecords() const;

    // --- The prompt handshake ---
    PromptKind PromptRequest() const { return static_cast<PromptKind>(promptRequest_.load()); }
    // The text the prompt shows: "Please, replace the tool with T%i" for a
    // tool change, the program-stop text for M0, each with the line's
    // comment after an empty line when there is one.
    std::string PromptText() const;
    std::string StatusComment() const;
    // Nothing while a tool change is pending; otherwise the comment becomes
    // the line's part from its first "(" (at most 256 characters), or empty
    // when it has none.
    void SetStatusComment(const std::string& line);
    void ClearStatusComment();
    // The operator confirmed: the current tool becomes the new one and the
    // run thread goes on.
    void AnswerPrompt();
    // The timer drops a pending change during an emergency stop.
    void DropToolChange();

    // ToInterpreterUnits: inches to the units of the lines the run adds:
    // those of the settings until a run starts, then the units in force
    // when a tool change begins (the program's own G20/G21).
    double ToInterpreterUnits(double inches) const { return addedLinesMm_ ? inches * 25.4 : inches; }
    // GetSafeZSteps: the highest of the current Z, the machine profile's
    // rapid height and the current operation's rapid height, in steps.
    int32_t GetSafeZSteps();
    // The built-in procedure's safe-Z and park lines for a change at z steps.
    void BuildSafeMoveSnippet(int32_t zSteps);
    // NextToolChangeLine: the procedure's next line, or "" after the last
    // (the call after that starts again).
    std::string NextToolChangeLine();

private:
    bool StartRunThread(const std::string& text);
    void ThreadBody(std::string text);
    // The program read and executed block by block as the interpreter
    // reaches them; ends at the program's end, a stop, or a refused line.
    void BlockLoop(const std::vector<std::string>& lines);
    // A line the interpreter refused (index from 0): the console and the
    // run error name it and the reason; the run ends as a fault.
    void RefuseLine(const std::vector<std::string>& lines, int32_t line, int code);
    void RefuseLine(const std::vector<std::string>& lines, int32_t line, const std::string& reason);
    void Refuse(const char* heading, int code, const std::string& text);
    void Refuse(const char* heading, const std::string& reason, const std::string& text);
    // A line whose motion leaves the machine's travel (soft limits).
    void RefuseLineBeyondTravel(const std::vector<std::string>& lines, int32_t line, const TravelBreach& breach);
    // The program read through without motion before the machine moves
    // (RunPreCheck): false, and the run refused before its first move, for
    // a motion beyond the travel or a program past its execution budget.
    bool PreCheck(const std::vector<std::string>& lines, const std::string& program);
    // The run's records from `first` on go (those of a refused block).
    void DropRecordsFrom(int first);
    void CleanUp(uint32_t startTicks);
    void RiseToSafeZ();
    // The block read last: printed, its comment kept, executed into the
    // run's records and handed to the machine; the interpreter's status.  A
    // refused block leaves no record and moves nothing.
    int RunBlock(const std::string& text, bool prePass);
    // A line of the tool-change procedure, interpreted on its own.
    bool RunProgramLine(const std::string& line);
    // The records from `first` on to the executor; false when a halt ended
    // it.
    bool ExecuteRecords(int first, bool prePass);
    // Waits while the controller's queue holds kQueueHighWater moves; false
    // on a halt.
    bool WaitQueueRoom();
    // The interpreter's output appended to the run's records under the
    // array's lock.
    template <typename Interpret>
    int InterpretIntoRunRecords(Interpret interpret);
    // A new array for the run (null: none yet), its processed count 0.
    void PublishRunRecords(CanonRecordList* records, bool newRun);
    // The run ends: closing, a stop, an emergency stop or a refused line.
    bool Halted() const;
    // The same without the emergency stop (which ends a tool change on
    // its own).
    bool Ending() const;
    // The run thread's wait for the motion end: it applies the parked
    // requests, and on a stop request drains the controller's queue first
    // (DrainOnStop), so a stop never waits for queued moves to run out.
    int WaitMotionEnd();
    void WaitForMovesOfEarlierRuns();
    void DrainOnStop();
    void NoteLineReachedAtStop();
    void SetInterpreterOrigin(bool withFiducial);
    void RequestToolChange(int32_t tool, int32_t state);
    int32_t RunToolChangeProcedure();
    int32_t RunProcedureLines();
    bool WaitForPrompt(PromptKind kind);
    void RestoreSkipPosition();
    bool MoveToSkipPosition();
    // The console's word that ToolChange.GMC is not used, and why.
    void ReportSnippetRefused(const char* why);
    void Console(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Fail(const std::string& text);

    MachineCommandLayer& machine_;
    MachineStateFlags& flags_;
    RunHost& host_;
    RunSettings settings_;
    CanonExecutor executor_;
    mivra::platform::Thread thread_;

    std::atomic<bool> started_{false}, finished_{true};
    std::atomic<int32_t> activeRuns_{0};
    std::atomic<bool> cleanUp_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int32_t> runFrom_{-1}, runTo_{-1};
    std::atomic<int32_t> lastExecutedLine_{0}, lineCount_{0}, progress_{0};
    std::atomic<int32_t> lineReachedAtStop_{-1};
    MotionLineLog motionLines_;  // run thread only
    std::atomic<bool> mdiRun_{false}, mdiFromEditLine_{false}, toolChangeAsMdi_{false};
    std::atomic<bool> panelRefresh_{false};
    std::atomic<bool> drained_{false};
    std::atomic<bool> refused_{false};             // the run ended at a refused line
    std::atomic<bool> refusedBeforeStart_{false};  // refused before its first move
    // The machine's travel at the run's start, and the record that left it.
    TravelCheck travelCheck_{MachineTravel{}};
    TravelBreach travelBreach_;
    std::atomic<bool> addedLinesMm_{false};  // see ToInterpreterUnits
    std::atomic<bool> lastRunMdi_{false};

    // Tool change.
    std::atomic<int32_t> toolChangeState_{0};
    std::atomic<int32_t> newTool_{-1}, currentTool_{0};
    std::atomic<int32_t> returnX_{0}, returnY_{0}, returnZ_{0};
    std::atomic<double> returnSpeed_{0};
    std::atomic<bool> procedureRunning_{false}, changeInProgress_{false};
    std::atomic<int32_t> promptRequest_{0};
    int32_t procedureIndex_ = 0;
    std::vector<std::string> snippet_;
    bool hasSnippet_ = false;
    std::string safeZLine_ = "  G00 Z0.15", parkLine_ = "  G00 X-1.0 Y0.0";

    // Replaced under recordsLock_ (readers copy it under the lock); only the
    // run thread replaces it while a run is active.
    std::shared_ptr<CanonRecordList> records_;
    uint32_t runNumber_ = 0;
    mutable std::mutex recordsLock_;
    std::atomic<int32_t> processedRecords_{0};
    mutable std::mutex textLock_;  // the status comment and the last error
    std::string statusComment_;
    std::string lastError_;
    std::string runError_;
};
