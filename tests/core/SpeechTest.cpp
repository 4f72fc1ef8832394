/*
 * Runs the speech functions against a fake voice that logs when it starts, ends and is stopped, so
 * the order of events can be checked without sound. The fixture installs a factory that builds
 * these voices; SpeakText leads to a voice being made, which is then polled until it falls silent
 * or is stopped. Voices work on other threads and write into the fixture's log, so the log must
 * outlive them, and the teardown waits for that. The last test leaves the fake aside and checks
 * samples from espeak-ng.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Speech.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the fake voices did, shared with the test.
struct VoiceLog {
    // Guards the two lists below; the other members are atomic and are read without it.
    std::mutex lock;
    std::vector<std::u16string> spoken;
    std::vector<std::string> events;  // "speak N", "stop N", "end N" by utterance number
    // Goes up when a voice is built and down when it is destroyed, so 0 means that no voice can
    // touch this log any more.
    std::atomic<int> live{0};
    std::atomic<bool> hang{false};  // the voice blocks in Stop until this clears
    std::atomic<int> utteranceMs{200};  // read by the voices' threads

    void Add(const std::string& event) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
    }
};

class FakeVoice : public SpeechEngine {
public:
    explicit FakeVoice(VoiceLog& log) : log_(log) { ++log_.live; }
    ~FakeVoice() override { --log_.live; }
    bool SpeakAsync(const std::u16string& text) override {
        {
            // The inner block ends before Add is called, because Add takes the same mutex and a
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> hold(log_.lock);
            log_.spoken.push_back(text);
            number_ = static_cast<int>(log_.spoken.size());
        }
        log_.Add("speak " + std::to_string(number_));
        until_ = Clock::now() + std::chrono::milliseconds(log_.utteranceMs.load());
        return true;
    }
    bool IsSpeaking() override {
        if (log_.hang) return true;
        const bool speaking = Clock::now() < until_;
        // Polling goes on after the end, so the flag keeps "end N" to one entry. Stop sets it too,
        // and a stopped voice therefore logs no end.
        if (!speaking && !ended_) {
            ended_ = true;
            log_.Add("end " + std::to_string(number_));
        }
        return speaking;
    }
    void Stop() override {
        while (log_.hang) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        log_.Add("stop " + std::to_string(number_));
        until_ = Clock::now();
        ended_ = true;
    }

private:
    VoiceLog& log_;
    int number_ = 0;
    bool ended_ = false;
    Clock::time_point until_{};
};

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSpeech();
        SetSpeechEngineFactory([this] { return std::make_unique<FakeVoice>(log_); });
    }
    void TearDown() override {
        // The hang is cleared first, since a voice blocked in Stop would otherwise hold up
        // StopSpeaking. The loop below then allows up to 300 x 10 ms = 3 s for the voices to go.
        log_.hang = false;
        StopSpeaking();
        // A voice that was let go ends once it no longer hangs.
        for (int i = 0; i < 300 && log_.live > 0; ++i) std::this_thread::sleep_for(10ms);
        SetSpeechEngineFactory(nullptr);
        SetStopSpeakingTimeoutForTesting(0);
        ShutdownSpeech();
    }
    VoiceLog log_;
};

TEST_F(SpeechTest, EmptyTextStartsNothingAndIdleStopIsFalse) {
    EXPECT_FALSE(SpeakText(u"", false));
    EXPECT_FALSE(IsSpeaking());
    EXPECT_FALSE(StopSpeaking());
    EXPECT_TRUE(log_.spoken.empty());
    // The teardown shuts speech down once more, so a repeated shutdown has to be accepted.
    ShutdownSpeech();
    EXPECT_FALSE(IsSpeechAvailable());
    EXPECT_FALSE(SpeakText(u"not initialised", false));
}

TEST_F(SpeechTest, LongTextIsSpokenCutTo255Units) {
    std::u16string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    ASSERT_TRUE(SpeakText(text, false));
    EXPECT_TRUE(IsSpeaking());
    // Polls for up to 2 s, ten times the 200 ms that the fake voice speaks.
    for (int i = 0; i < 200 && IsSpeaking(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(IsSpeaking());
    ASSERT_EQ(log_.spoken.size(), 1u);
    EXPECT_EQ(log_.spoken[0], text.substr(0, 255));
}

TEST_F(SpeechTest, NewMessageStopsTheOldWaitsThenSpeaksTheNew) {
    // Five seconds is far longer than the test runs, so the first message can only end by being
    // stopped, and no "end 1" may appear.
    log_.utteranceMs = 5000;
    ASSERT_TRUE(SpeakText(u"first", false));
    ASSERT_TRUE(SpeakText(u"second", false));
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard<std::mutex> hold(log_.lock);
        ASSERT_EQ(log_.spoken, (std::vector<std::u16string>{u"first", u"second"}));
        // The first voice was stopped and gone before the second spoke.
        EXPECT_EQ(log_.events, (std::vector<std::string>{"speak 1", "stop 1", "speak 2"}));
    }
    EXPECT_EQ(log_.live, 1);
    EXPECT_TRUE(StopSpeaking());
    EXPECT_FALSE(IsSpeaking());
    EXPECT_EQ(log_.live, 0);
}

TEST_F(SpeechTest, RepeatedTextIsReplacedWhileSpeaking) {
    // Short utterances let the repeat come round quickly. "one" may be spoken several times before
    // "two" takes over, so only the first and last entries are checked.
    log_.utteranceMs = 30;
    ASSERT_TRUE(SpeakText(u"one", true));
    ASSERT_TRUE(SpeakText(u"two", true));
    for (int i = 0; i < 100; ++i) {
        {
            // Locked afresh on each pass and released before the sleep, so that the voice can add
            // its entries in between.
            std::lock_guard<std::mutex> hold(log_.lock);
            if (!log_.spoken.empty() && log_.spoken.back() == u"two") break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(IsSpeaking());
    std::lock_guard<std::mutex> hold(log_.lock);
    EXPECT_EQ(log_.spoken.front(), u"one");
    EXPECT_EQ(log_.spoken.back(), u"two");
}

TEST_F(SpeechTest, NoEngineEndsTheThreadAtOnce) {
    // The factory hands back a null pointer, as it would where no engine can be had.
    SetSpeechEngineFactory([] { return std::unique_ptr<SpeechEngine>(); });
    const auto begin = Clock::now();
    EXPECT_TRUE(SpeakText(u"nobody hears this", false));  // ended counts as taken
    EXPECT_LT(Clock::now() - begin, 1s);  // no wait for a voice that never comes
    for (int i = 0; i < 50 && IsSpeaking(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(IsSpeaking());
}

TEST_F(SpeechTest, HungVoiceIsLetGoAfterTheStopTimeout) {
    SetStopSpeakingTimeoutForTesting(300);
    log_.hang = true;
    ASSERT_TRUE(SpeakText(u"stuck", false));
    const auto begin = Clock::now();
    EXPECT_TRUE(StopSpeaking());
    const auto waited = Clock::now() - begin;
    // The lower bound shows that the stop really waited for the voice; it is 10 ms below the
    // timeout to allow for timer rounding.
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 2s);
    EXPECT_FALSE(IsSpeaking());
    // The next message gets a voice of its own.
    log_.hang = false;
    log_.utteranceMs = 10;
    EXPECT_TRUE(SpeakText(u"next", false));
}

TEST(EspeakSpeech, SynchronousModeTurnsAPhraseIntoSamples) {
    if (!EspeakBuiltIn()) GTEST_SKIP() << "built without espeak-ng";
    std::vector<short> samples;
    int rate = 0;
    // A failed start skips the test instead of failing it, because voice data may not be
    // installed.
    if (!SynthesizeSpeechSamples("Spindle stopped", &samples, &rate))
        GTEST_SKIP() << "espeak-ng cannot start here (no voice data)";
    EXPECT_GT(rate, 8000);
    // About a second of speech, and not silence.
    EXPECT_GT(samples.size(), static_cast<size_t>(rate) / 4);
    // The mean of the absolute sample values; silence would give 0, while full scale for 16 bits
    // is 32767.
    double energy = 0;
    for (short s : samples) energy += std::abs(static_cast<double>(s));
    EXPECT_GT(energy / static_cast<double>(samples.size()), 50.0);
}

}  // namespace
