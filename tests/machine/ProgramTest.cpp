// Whole programs through the entry points: files, o-word control flow, the
// execution budget.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include "tests/machine/InterpreterSession.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteProgram;

// The test framework builds a new fixture for each test, so one interpreter serves the Interpret
// calls of a single test. Its settings and parameters carry over from one call to the next, while
// the run result starts afresh.
class InterpreterProgram : public ::testing::Test {
protected:
    // Interprets the text as a program file; the run's records are kept.
    bool Interpret(const std::string& text) {
        const auto path = environment_.root() / "program.ngc";
        WriteProgram(path, text);
        // The old list is freed before the reset below overwrites its pointer. Vectors returned
        // earlier by Records hold copies and stay valid.
        delete run_.records;
        run_ = ProgramRun{};
        return InterpretProgram(interpreter_, path.c_str(), &run_);
    }
    std::vector<CanonRecord> Records(int code) const {
        std::vector<CanonRecord> records;
        // The list is null when the file was not opened, and then the result is empty.
        for (int i = 0; run_.records && i < run_.records->Count(); ++i) {
            CanonRecord record;
            run_.records->GetAt(i, &record);
            if (record.Code == code) records.push_back(record);
        }
        return records;
    }
    std::vector<double> FeedX() const {
        std::vector<double> xs;
        // Rounding to a millionth lets the tests compare whole vectors for equality in spite of
        // floating-point noise.
        for (const CanonRecord& r : Records(CANON_STRAIGHT_FEED)) xs.push_back(std::round(r.D0 * 1e6) / 1e6);
        return xs;
    }
    void TearDown() override { delete run_.records; }

    mivra::test::TestEnvironment environment_;
    Interpreter interpreter_;
    ProgramRun run_;
};

TEST_F(InterpreterProgram, EndsAndErrorsAndExtents) {
    EXPECT_TRUE(Interpret("G20 F10\nG0 X1 Y1\nG1 X2 Y3\nG1 X-1 Y2\nM2\n"));
    EXPECT_EQ(run_.lastCode, INTERP_EXIT);
    // The extents take in the end points of the feed moves. The first feed starts at Y1, where the
    // rapid left the tool, yet the smallest Y is 2.
    EXPECT_NEAR(run_.minX, -1, 1e-12);
    EXPECT_NEAR(run_.maxX, 2, 1e-12);
    EXPECT_NEAR(run_.minY, 2, 1e-12);
    EXPECT_NEAR(run_.maxY, 3, 1e-12);
    EXPECT_NEAR(run_.feedMinX, -1, 1e-12);
    EXPECT_NEAR(run_.feedMinY, 2, 1e-12);
    // Only rapid moves: all extents zero.
    EXPECT_TRUE(Interpret("G20\nG0 X5 Y5\nG0 X7\nM30\n"));
    EXPECT_EQ(run_.minX, 0);
    EXPECT_EQ(run_.maxY, 0);
    EXPECT_EQ(run_.feedMinX, 0);
    // An unknown G code in the tenth block: the records of the nine before.
    std::string program = "G20\n";
    for (int i = 1; i <= 8; ++i) program += "G0 X" + std::to_string(i) + "\n";
    program += "G5 X9\nG0 X10\nM2\n";
    EXPECT_FALSE(Interpret(program));
    EXPECT_EQ(run_.lastCode, NCE_UNKNOWN_G_CODE);
    EXPECT_EQ(run_.lineNumber, 10);
    EXPECT_EQ(Records(CANON_STRAIGHT_RAPID).size(), 8u);
    // A file without a program end.
    EXPECT_FALSE(Interpret("G0 X1\n"));
    EXPECT_EQ(run_.lastCode, NCE_FILE_ENDS_WITHOUT_END);
    EXPECT_FALSE(Interpret("  \n\n"));
    EXPECT_EQ(run_.lastCode, 0);  // not opened: the run is untouched
    // Interpreting must not leave a settings file behind, neither beside the program nor in the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists(environment_.root() / "mivra.config"));
    EXPECT_FALSE(std::filesystem::exists("mivra.config"));
}

TEST_F(InterpreterProgram, PercentFramesTheProgram) {
    // A blank line may come before the opening "%". The move to X2 after the closing one is not
    // run, which leaves a single rapid.
    EXPECT_TRUE(Interpret("\n%\nG20 G0 X1\n%\nG0 X2\n"));
    EXPECT_EQ(run_.lastCode, INTERP_ENDFILE);
    EXPECT_EQ(Records(CANON_STRAIGHT_RAPID).size(), 1u);
    EXPECT_FALSE(Interpret("%\nG0 X1\n"));
    EXPECT_EQ(run_.lastCode, NCE_FILE_ENDS_WITHOUT_PERCENT);
    // Without the opening line a "%" line is an ordinary line.
    EXPECT_FALSE(Interpret("G0 X1\n%\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_BAD_CHARACTER);
    // M2 skips to the closing "%".
    EXPECT_TRUE(Interpret("%\nG20 G0 X1\nM2\nG5\n%\n"));
    EXPECT_EQ(run_.lastCode, INTERP_EXIT);
}

TEST_F(InterpreterProgram, BlockDeleteLinesArePassedOver) {
    EXPECT_TRUE(Interpret("G20\nG0 X1\n/G0 X5\nG0 X2\nM2\n"));
    EXPECT_EQ(run_.lastCode, INTERP_EXIT);
    const auto rapids = Records(CANON_STRAIGHT_RAPID);
    ASSERT_EQ(rapids.size(), 2u);
    EXPECT_NEAR(rapids[1].D0, 2, 1e-12);
}

TEST_F(InterpreterProgram, LongLinesFromAFile) {
    const std::string fits(252, ' ');
    // The five characters of "G0 X1" and 247 spaces make 252, the longest line accepted here.
    EXPECT_TRUE(Interpret("G0 X1" + fits.substr(5) + "\nM2\n"));
    EXPECT_FALSE(Interpret("G20\nG0 X1" + std::string(248, ' ') + "\nM2\n"));  // 253 characters
    EXPECT_EQ(run_.lastCode, NCE_LINE_TOO_LONG);
}

TEST_F(InterpreterProgram, SubroutinesSaveAndRestoreTheirArguments) {
    const std::string program =
        "G20 F10\n#3=7 #30=9\n"
        "o100 sub\nG1 X#1 Y#2\n#10=#3\n#11=#30\no100 endsub\n"
        "o100 call [2] [3]\n#12=#1\nM2\n";
    // The call sets #1 to 2 and #2 to 3, so the subroutine feeds to X2 Y3. Back in the main
    // program #1 has its former value 0 again, which #12 picks up.
    ASSERT_TRUE(Interpret(program));
    const InterpreterSettings& s = interpreter_.Settings();
    EXPECT_EQ(FeedX(), std::vector<double>{2});
    EXPECT_EQ(s.parameters[10], 0);  // parameters 3 to 30 are 0 inside
    EXPECT_EQ(s.parameters[11], 0);
    EXPECT_EQ(s.parameters[3], 7);  // and restored after the return
    EXPECT_EQ(s.parameters[30], 9);
    EXPECT_EQ(s.parameters[12], 0);
    // A subroutine has to be defined above its first call. Here the call comes one line too early.
    EXPECT_FALSE(Interpret("o200 call\no200 sub\no200 endsub\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_OWORD_NOT_RECORDED);
    // The subroutine calls itself with no condition, so the nesting limit has to end it.
    EXPECT_FALSE(Interpret("o300 sub\no300 call\no300 endsub\no300 call\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_CALLS_TOO_DEEP);
    EXPECT_FALSE(Interpret("o400 endsub\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_ENDSUB_OUTSIDE);
}

TEST_F(InterpreterProgram, LoopsAndConditions) {
    // The count goes up before the move, so the passes feed to 1, 2 and 3 rather than 0, 1 and 2.
    ASSERT_TRUE(Interpret("G20 F10\n#1=0\no101 while [#1 lt 3]\n#1=[#1+1]\nG1 X#1\no101 endwhile\nM2\n"));
    EXPECT_EQ(FeedX(), (std::vector<double>{1, 2, 3}));
    // The condition is false from the start, but a do loop tests it after the body, so one move is
    // made.
    ASSERT_TRUE(Interpret("G20 F10\n#2=0\no102 do\nG1 X5\no102 while [#2 gt 0]\nM2\n"));
    EXPECT_EQ(FeedX(), std::vector<double>{5});
    ASSERT_TRUE(
        Interpret("G20 F10\n#1=2\no103 if [#1 eq 1]\nG1 X1\no103 elseif [#1 eq 2]\nG1 X2\n"
                  "o103 else\nG1 X3\no103 endif\nM2\n"));
    EXPECT_EQ(FeedX(), std::vector<double>{2});
    // Pass 2 continues before its move and pass 4 breaks before its own, leaving 1 and 3. The
    // count must go up ahead of the continue, or #1 would stay at 2 and the loop would not end.
    ASSERT_TRUE(
        Interpret("G20 F10\n#1=0\no104 while [#1 lt 5]\n#1=[#1+1]\no105 if [#1 eq 2]\no104 continue\n"
                  "o105 endif\no106 if [#1 eq 4]\no104 break\no106 endif\nG1 X#1\no104 endwhile\nM2\n"));
    EXPECT_EQ(FeedX(), (std::vector<double>{1, 3}));
    EXPECT_FALSE(Interpret("o103 foo\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_UNKNOWN_OWORD);
}

TEST_F(InterpreterProgram, ParametersOutliveTheRun) {
    ASSERT_TRUE(Interpret("#500=4\nM2\n"));
    ASSERT_TRUE(Interpret("#501=[#500*2]\nM2\n"));
    EXPECT_EQ(interpreter_.Settings().parameters[501], 8);
}

TEST_F(InterpreterProgram, BudgetEndsEndlessLoopsAndHugeRepeats) {
    interpreter_.SetBudget(ExecutionBudget{10000, 50000});
    EXPECT_FALSE(Interpret("o1 while [1]\no1 endwhile\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_EXECUTION_BUDGET);
    // A single block asks for two thousand million repeats, so the budget has to stop the work
    // inside a line and not just between lines.
    EXPECT_FALSE(Interpret("G20 F10 G0 Z1\nG81 X1 Z-1 R0.5 G91 L2000000000\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_EXECUTION_BUDGET);
    // The allowance of 100 above the budget's 50,000 leaves room for records written around the
    // point where the run stops.
    EXPECT_LE(run_.records->Count(), 50100);
    // A depth of about a million inches in pecks of a ten-millionth comes to some ten million
    // million pecks, again from one block.
    EXPECT_FALSE(Interpret("G20 F10 G0 Z1\nG83 X1 Z-1000000 R0.5 Q0.0000001\nM2\n"));
    EXPECT_EQ(run_.lastCode, NCE_EXECUTION_BUDGET);
}

// Counts the processor time of the calling thread alone. Time spent waiting while other threads
// run is left out.
double ThreadProcessorSeconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + used.tv_nsec * 1e-9;
}

// Threads that keep one processor busy while they live.
class ProcessorHogs {
public:
    ProcessorHogs(const cpu_set_t& processor, int count) {
        for (int i = 0; i < count; ++i)
            hogs_.emplace_back([this, processor] {
                // Each thread binds itself, using its own copy of the processor set, so it does
                // not depend on how long the constructor's argument lives.
                pthread_setaffinity_np(pthread_self(), sizeof processor, &processor);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~ProcessorHogs() {
        // The flag must be set before the joins, because the threads spin until they see it.
        stop_ = true;
        for (std::thread& hog : hogs_) hog.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> hogs_;
};

// The time budget holds the interpreter to its own work: a program that an
// idle processor runs well within the budget still runs when six other
// threads share its processor and its blocks take seven times as long by
// the clock; an endless loop on that processor still ends.
TEST_F(InterpreterProgram, ALoadedProcessorDoesNotSpendTheTimeBudget) {
    const std::string program =
        "G20 G90 F60\n#1 = 0\no100 while [#1 LT 60000]\nG01 X[[#1 MOD 2] * 0.01]\nG01 Y[[#1 MOD 3] * 0.01]\n"
        "#1 = [#1 + 1]\no100 endwhile\nM2\n";
    // This first run measures the work, with no figure yet for the third value, the seconds. The
    // program makes 120,000 moves in about 300,000 executed lines, well below 2,500,000.
    interpreter_.SetBudget(ExecutionBudget{0, 2'500'000, 0});
    const double before = ThreadProcessorSeconds();
    ASSERT_TRUE(Interpret(program)) << InterpErrorReason(run_.lastCode);
    const double idleSeconds = ThreadProcessorSeconds() - before;
    // If the work takes 0.2 s alone, the budget is 0.5 s, while seven threads sharing the
    // processor stretch it to about 1.4 s by the clock. A budget kept by the clock would then
    // fail. The floor of 0.3 s keeps very short measurements from giving too tight a limit.
    const double budgetSeconds = std::max(0.3, 2.5 * idleSeconds);

    cpu_set_t original, one;
    // The original set is kept because later tests may run on this same thread.
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int processor = sched_getcpu();
    if (processor < 0) GTEST_SKIP() << "the processor this thread runs on is not known here";
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0)
        GTEST_SKIP() << "this system does not let a thread be held to one processor";
    {
        // The inner block ends the busy threads before the thread's processors are restored.
        ProcessorHogs hogs(one, 6);
        interpreter_.SetBudget(ExecutionBudget{0, 2'500'000, budgetSeconds});
        const auto start = std::chrono::steady_clock::now();
        // The checks in this block are EXPECT, not ASSERT, since an early return would leave the
        // thread bound to one processor.
        EXPECT_TRUE(Interpret(program)) << InterpErrorReason(run_.lastCode) << " with a budget of " << budgetSeconds
                                        << " s for " << idleSeconds << " s of work";
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clock time is printed and not checked, as it depends on how the system shares out
        // the processor.
        std::printf("%.2f s of work took %.2f s on the shared processor (budget %.2f s)\n", idleSeconds, wallSeconds,
                    budgetSeconds);
        EXPECT_FALSE(Interpret("o1 while [1]\no1 endwhile\nM2\n"));
        EXPECT_EQ(run_.lastCode, NCE_EXECUTION_BUDGET);
    }
    pthread_setaffinity_np(pthread_self(), sizeof original, &original);
}

TEST(InterpreterText, JumpsNeedAFileAndTheProcessEntryPoints) {
    // The process interpreter as at start-up, whatever the tests before left
    // in it (a program loaded in G91).
    ProcessInterpreter().Reset();
    CanonRecordList* records = nullptr;
    ASSERT_TRUE(gcode_begin(&records));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->Count(), 0);
    double minX, maxX, minY, maxY, feedMinX, feedMinY;
    EXPECT_EQ(gcode_interpret_text("G20 F10 G1 X1 Y2", 0, &records, &minX, &maxX, &minY, &maxY, &feedMinX, &feedMinY),
              0);
    EXPECT_NEAR(maxX, 1, 1e-12);
    EXPECT_NEAR(maxY, 2, 1e-12);
    // Opening a do loop needs no jump and is accepted. Its closing while is true and would have to
    // go back to an earlier line, which text given line by line does not offer.
    EXPECT_EQ(gcode_interpret_text_simple("o1 do", 1, &records), 0);
    EXPECT_EQ(gcode_interpret_text_simple("o1 while [1]", 2, &records), NCE_JUMP_WITHOUT_FILE);
    EXPECT_EQ(gcode_interpret_text_simple("o2 call [1]", 3, &records), NCE_JUMP_WITHOUT_FILE);
    EXPECT_GT(records->Count(), 0);
    gcode_save_state();
    EXPECT_EQ(gcode_interpret_text_simple("G91", 4, &records), 0);
    gcode_restore_state();
    // Distance mode 0 is the absolute mode in force when the state was saved, so the G91 in
    // between has been undone.
    EXPECT_EQ(ProcessInterpreter().Settings().distance_mode, 0);
    EXPECT_TRUE(gcode_end());
    delete records;

    ProgramRun untouched;
    // A value other than the default shows that a failed open writes nothing into the run.
    untouched.minX = 7;
    EXPECT_FALSE(InterpretProgram(ProcessInterpreter(), "/nonexistent/program.ngc", &untouched));
    EXPECT_EQ(untouched.records, nullptr);
    EXPECT_EQ(untouched.minX, 7);
}

}  // namespace
