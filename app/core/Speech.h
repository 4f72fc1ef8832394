#pragma once
// Speaking machine messages: one utterance at a time, on a thread of its
// own so that the GUI never waits for the voice.  The text is at most 255
// UTF-16 units (longer texts are cut).  SpeakText, StopSpeaking and
// IsSpeaking belong to the GUI thread; the speech thread signals through
// atomic flags that those poll in 10 ms sleeps.  A voice that hangs never
// freezes the caller: StopSpeaking waits at most 3 s, logs, and lets that
// thread go.

#include <string>

#include "app/core/SpeechEngine.h"

bool InitSpeech();
bool ShutdownSpeech();
bool IsSpeechAvailable();
// A speech thread runs.
bool IsSpeaking();
// True when the speech thread took the text (or ended at once because no
// engine could start); false for an empty text, before InitSpeech, or while
// another SpeakText runs.  With repeat the text is spoken again and again;
// while speaking, a repeated text replaces the text being repeated.
bool SpeakText(const std::u16string& text, bool repeat);
// False when nothing was speaking; else ends the thread and true.
bool StopSpeaking();

// Tests: the engine factory (null restores espeak-ng) and the longest wait
// of StopSpeaking.
void SetSpeechEngineFactory(SpeechEngineFactory factory);
void SetStopSpeakingTimeoutForTesting(int milliseconds);
