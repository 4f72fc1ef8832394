#pragma once
// The voice behind the speech service: speak one text asynchronously, tell
// whether it is still speaking, stop.  An engine is made, used and destroyed
// on the speech thread only.  The factory answers null when no engine can
// start (no audio device, no voice data).

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Starts speaking; false when the engine refused the text.
    virtual bool SpeakAsync(const std::u16string& text) = 0;
    virtual bool IsSpeaking() = 0;
    virtual void Stop() = 0;
};

using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;

// espeak-ng speaking to the audio device; null when the library is not
// built in, or it, its voice data or the audio output cannot start, or
// another espeak-ng engine is alive (the library is one per process).
std::unique_ptr<SpeechEngine> MakeEspeakEngine();

// Whether espeak-ng is built in.
bool EspeakBuiltIn();

// espeak-ng in synchronous mode, no audio: the samples (16-bit, mono) of a
// UTF-8 text and their rate.  False when espeak-ng is not built in, cannot
// start, or is busy as a speaking engine.
bool SynthesizeSpeechSamples(const std::string& utf8, std::vector<short>* samples, int* sampleRate);
