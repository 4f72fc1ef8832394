/*
 * Speaks text aloud or renders it to samples through espeak-ng; a build without MIVRA_HAVE_ESPEAK
 * gets the same functions reporting that no engine exists. Every use takes the process-wide lock,
 * starts the library for its output mode and terminates it before the lock is released. An engine
 * keeps the lock for its whole life, so a second engine or a rendering requested meanwhile fails
 * at once and does not wait.
 */
#include <mutex>

#include "app/core/SpeechEngine.h"
#include "app/core/Utf8Text.h"

#ifdef MIVRA_HAVE_ESPEAK
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#endif

namespace {

// espeak-ng keeps one state per process: one user at a time.
std::mutex& EspeakLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

#ifdef MIVRA_HAVE_ESPEAK

namespace {

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair is joined and its second half skipped: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600. A half without its partner becomes '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = '?';
        AppendUtf8(out, c);
    }
    return out;
}

// Initialises the library for one output mode; false (and nothing left
// initialised) when the data or the output cannot start.
bool StartEspeak(espeak_ng_OUTPUT_MODE mode) {
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK) {
        // The failed start may have filled the error context, which the caller has to clear.
        espeak_ng_ClearErrorContext(&context);
        espeak_ng_Terminate();
        return false;
    }
    if (espeak_ng_InitializeOutput(mode, 0, nullptr) != ENS_OK || espeak_ng_SetVoiceByName("en") != ENS_OK) {
        espeak_ng_Terminate();
        return false;
    }
    return true;
}

class EspeakEngine : public SpeechEngine {
public:
    // The lock arrives already held, and the library must already be started.
    explicit EspeakEngine(std::unique_lock<std::mutex> hold) : hold_(std::move(hold)) {}
    ~EspeakEngine() override {
        // Members are destroyed after this body, so the library is shut down before hold_ lets the
        // next user in.
        espeak_ng_Cancel();
        espeak_ng_Terminate();
    }
    bool SpeakAsync(const std::u16string& text) override {
        const std::string utf8 = ToUtf8(text);
        // The size includes the terminating NUL. In this output mode the call does not wait for
        // the speech to end; IsSpeaking tells when it has.
        return espeak_ng_Synthesize(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                    nullptr) == ENS_OK;
    }
    bool IsSpeaking() override { return espeak_IsPlaying() != 0; }
    void Stop() override { espeak_ng_Cancel(); }

private:
    std::unique_lock<std::mutex> hold_;
};

// Appends each chunk to the vector that was passed as user data to the synthesis call. Returning 0
// tells the library to continue.
int CollectSamples(short* wave, int count, espeak_EVENT* events) {
    auto* samples = static_cast<std::vector<short>*>(events ? events->user_data : nullptr);
    if (samples && wave && count > 0) samples->insert(samples->end(), wave, wave + count);
    return 0;
}

}  // namespace

std::unique_ptr<SpeechEngine> MakeEspeakEngine() {
    // try_to_lock returns at once when the library is in use. If the start fails, leaving the
    // function releases the lock.
    std::unique_lock<std::mutex> hold(EspeakLock(), std::try_to_lock);
    if (!hold.owns_lock() || !StartEspeak(ENOUTPUT_MODE_SPEAK_AUDIO)) return nullptr;
    return std::make_unique<EspeakEngine>(std::move(hold));
}

bool EspeakBuiltIn() {
    return true;
}

bool SynthesizeSpeechSamples(const std::string& utf8, std::vector<short>* samples, int* sampleRate) {
    std::unique_lock<std::mutex> hold(EspeakLock(), std::try_to_lock);
    if (!hold.owns_lock() || !StartEspeak(ENOUTPUT_MODE_SYNCHRONOUS)) return false;
    samples->clear();
    *sampleRate = espeak_ng_GetSampleRate();
    espeak_SetSynthCallback(CollectSamples);
    // Synchronous mode delivers all samples through the callback before this call returns, so the
    // vector is complete afterwards.
    const bool done = espeak_ng_Synthesize(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                           nullptr, samples) == ENS_OK;
    espeak_ng_Terminate();
    return done;
}

#else

std::unique_ptr<SpeechEngine> MakeEspeakEngine() {
    return nullptr;
}

bool EspeakBuiltIn() {
    return false;
}

bool SynthesizeSpeechSamples(const std::string&, std::vector<short>* samples, int* sampleRate) {
    // The outputs are still set, so a caller finds no samples and a rate of 0.
    samples->clear();
    *sampleRate = 0;
    return false;
}

#endif
