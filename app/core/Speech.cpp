/*
 * Speaks one text at a time on a detached thread that makes, uses and destroys its own engine.
 * SpeakText stores the text and starts a thread, which copies the text at the start of each round
 * and goes on while repeatText is set. Thread and caller share a SpeechRun whose flags report
 * start and end and carry the stop request. A non-null currentRun is what counts as speaking; the
 * thread clears it when it ends, or StopSpeaking does after a time-out.
 */
#include "app/core/Speech.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/DebugLog.h"
#include "platform/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kMaxSpeechUnits = 255;
constexpr size_t kSpeechThreadStack = 65535;

// One speech thread's signals.  A thread that StopSpeaking let go keeps its
// own record, so it can never end a later thread's run.
struct SpeechRun {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> stop{false};
};

std::mutex stateLock;  // the text, the current run and the factory
std::u16string speechText;
std::shared_ptr<SpeechRun> currentRun;
SpeechEngineFactory engineFactory;
std::atomic<bool> initialised{false};
std::atomic<bool> repeatText{false};
// Set for the length of a SpeakText call, so that an overlapping call returns false instead of
// starting a second thread.
std::atomic<bool> busy{false};
std::atomic<int> stopTimeoutMs{3000};

std::shared_ptr<SpeechRun> CurrentRun() {
    std::lock_guard<std::mutex> hold(stateLock);
    return currentRun;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

// Waits in 10 ms steps until done() or the time is over; false on time-out.
template <typename Done>
bool WaitUntil(Done done, int limitMs) {
    const auto end = Clock::now() + milliseconds(limitMs);
    // The condition is tested before the clock, so even a limit of 0 gives it one chance to hold.
    while (!done()) {
        if (Clock::now() >= end) return false;
        SleepMs(10);
    }
    return true;
}

void SpeakWith(SpeechEngine& engine, SpeechRun& run) {
    do {
        if (run.stop) break;
        std::u16string copy;
        {
            std::lock_guard<std::mutex> hold(stateLock);
            // Copying afresh each round is how a repeated text replaced by SpeakText gets spoken:
            // the new text is heard once the current utterance is over.
            copy = speechText;
        }
        // Set before the test for an empty text, so the wait in StartSpeechThread ends in either
        // case.
        run.started = true;
        if (copy.empty()) break;
        try {
            if (engine.SpeakAsync(copy)) {
                // The engine may need a moment before it reports speech. Without this first wait
                // the second could see it silent and end the round at once.
                WaitUntil([&] { return run.stop || engine.IsSpeaking(); }, 2500);
                WaitUntil([&] { return run.stop || !engine.IsSpeaking(); }, INT32_MAX);
            }
            if (run.stop) engine.Stop();
        } catch (...) {
            // A failing voice ends this utterance only.
        }
    } while (repeatText && !run.stop);
}

void SpeechThread(std::shared_ptr<SpeechRun> run, SpeechEngineFactory factory) {
    try {
        std::unique_ptr<SpeechEngine> engine = factory ? factory() : MakeEspeakEngine();
        if (engine) SpeakWith(*engine, *run);
    } catch (...) {
        // No voice: the thread ends at once.
    }
    {
        std::lock_guard<std::mutex> hold(stateLock);
        // After a time-out StopSpeaking may have let this thread go and a newer run may be
        // current; its text and repeat flag must then stay untouched.
        if (currentRun == run) {
            repeatText = false;
            speechText.clear();
            currentRun.reset();
        }
    }
    // Set last, when the engine is already destroyed and currentRun no longer holds this run. A
    // caller that waited for it can therefore start another engine at once.
    run->ended = true;
}

// Starts a thread on the text now held; the result is started or ended.
bool StartSpeechThread() {
    const auto begin = Clock::now();
    auto run = std::make_shared<SpeechRun>();
    SpeechEngineFactory factory;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (speechText.empty()) return false;
        // Stored before the thread starts, so that the thread's own cleanup finds its run here and
        // can clear it.
        currentRun = run;
        factory = engineFactory;
    }
    if (!mivra::platform::StartDetachedThread([run, factory] { SpeechThread(run, factory); }, kSpeechThreadStack)) {
        std::lock_guard<std::mutex> hold(stateLock);
        if (currentRun == run) currentRun.reset();
        return false;
    }
    SleepMs(10);
    // The thread gets about one second in all, counted from entry: if 12 ms have passed, 988 ms
    // are left. The clamp to 0 covers a start that took longer than that.
    const auto left = 1000 - std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count();
    WaitUntil([&] { return run->started || run->ended || CurrentRun() != run; },
              static_cast<int>(std::max<long>(left, 0)));
    return run->started || run->ended;
}

}  // namespace

bool InitSpeech() {
    initialised = true;
    return true;
}

bool ShutdownSpeech() {
    StopSpeaking();
    initialised = false;
    return true;
}

bool IsSpeechAvailable() {
    return initialised;
}

bool IsSpeaking() {
    return CurrentRun() != nullptr;
}

bool SpeakText(const std::u16string& text, bool repeat) {
    if (!initialised || busy.exchange(true)) return false;
    const std::u16string cut = text.substr(0, kMaxSpeechUnits);
    if (repeat) {
        if (IsSpeaking()) {
            // The running thread is kept. Setting repeatText also turns a text that was to be
            // spoken once into a repeating run, which goes on with the new text.
            std::lock_guard<std::mutex> hold(stateLock);
            speechText = cut;
            repeatText = true;
            busy = false;
            return true;
        }
        repeatText = true;
    } else {
        repeatText = false;
        if (IsSpeaking()) StopSpeaking();
    }
    bool result = false;
    if (!IsSpeaking()) {
        {
            std::lock_guard<std::mutex> hold(stateLock);
            speechText = cut;
        }
        result = StartSpeechThread();
    }
    if (!result) {
        std::lock_guard<std::mutex> hold(stateLock);
        speechText.clear();
    }
    busy = false;
    return result;
}

bool StopSpeaking() {
    repeatText = false;
    std::shared_ptr<SpeechRun> run = CurrentRun();
    if (!run) return false;
    // The speech thread polls this flag in its waits and calls the engine's Stop itself, so the
    // engine is never touched from here.
    run->stop = true;
    if (WaitUntil([&] { return run->ended.load(); }, stopTimeoutMs)) {
        SleepMs(10);
        return true;
    }
    DebugPrintf("Speech: the voice did not stop within %i ms; its thread is left to end alone\r\n",
                stopTimeoutMs.load());
    std::lock_guard<std::mutex> hold(stateLock);
    // Dropping the run makes IsSpeaking false, so a new text can start while the old thread still
    // hangs. That thread holds its own reference to the run, so its flags stay valid.
    if (currentRun == run) {
        currentRun.reset();
        speechText.clear();
    }
    return true;
}

void SetSpeechEngineFactory(SpeechEngineFactory factory) {
    std::lock_guard<std::mutex> hold(stateLock);
    engineFactory = std::move(factory);
}

void SetStopSpeakingTimeoutForTesting(int milliseconds) {
    stopTimeoutMs = milliseconds > 0 ? milliseconds : 3000;
}
