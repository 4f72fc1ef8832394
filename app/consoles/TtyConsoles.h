#pragma once
// The console windows' operations for the rest of the program: class
// registration (which loads the console font), window creation, and writing,
// which any thread may do: the text is copied into tracked blocks posted to
// the window as Qt events that own them.  A post to a window that no longer
// exists fails; events still queued for a window that goes away are dropped
// with their blocks.

#include <QSize>
#include <cstdarg>
#include <cstdint>

#include "app/core/ProgressRowState.h"

class QWidget;
class TtyConsole;

constexpr uint32_t UM_PROGRESS_ROW = 3334;
constexpr uint32_t UM_TTY_APPEND = 3357;
// An append the sender makes directly on the GUI thread, keeping its block.
constexpr uint32_t UM_TTY_APPEND_KEEP = 3358;
constexpr uint32_t UM_TTY_CLEAR = 3359;

// Largest piece of text one append message carries.
constexpr int kTtyChunkBytes = 8192;

// Log console class: once per process, loads the font "MivraTTY" and measures
// the cell; true when already registered.  False when the font is unusable.
bool TTY_RegisterClass();
// Progress console class; uses the font loaded for the first class.
bool TTY_RegisterClassSpecial();
// Frees the font and clears the registered flag; false when not registered.
bool TTY_Shutdown();
bool TTY_ShutdownSpecial();

// The cell of the console font in pixels (8 by 8 until it is measured).
QSize TTY_CellSize();
// The log console's wheel threshold from the setting "MouseWheel" (its
// absolute value, at least 1; 16 until set).
void TTY_SetMouseWheel(int setting);
int TTY_MouseWheel();

// A visible log console child of parent at 0,0, 200 by 600 pixels; the
// capacity is held within 8,192 .. 65,280 bytes.  Null when the class is not
// registered.
TtyConsole* TTY_CreateWindow(QWidget* parent, int capacity);
// A progress console, shown only when asked.
TtyConsole* TTY_CreateWindowSpecial(QWidget* parent, int capacity, bool show);

// Any thread.  Posts the bytes in chunks of at most 8,192 (NUL bytes become
// blanks); false for no bytes, a null or vanished window, or when a block
// cannot be allocated or posted (the rest is dropped then).
bool TTY_PostText(TtyConsole* window, const char* bytes, int length);
// Formats (below 16,384 bytes) and posts; the formatted length, or 0 while
// the program closes, for a null or vanished window or without memory.
int TTY_Printf(TtyConsole* window, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Posts a message without data (UM_TTY_CLEAR); false for a vanished window.
bool TTY_PostMessage(TtyConsole* window, uint32_t message);
// Posts a row (text cut to 127 characters; colours are Windows colour
// values, -1 keeps the window's); false for a null window or without memory.
bool TTY_PostProgressRow(TtyConsole* window, uint64_t id, const char* text, int32_t textColour, int32_t backColour);
// Finished black on green, cancelled yellow on maroon, running black on
// yellow.  Always true.
bool TTY_PostProgressLine(TtyConsole* window, uint64_t id, const char* text, ProgressRowState state);

// True while the window exists (registry of live console windows).
bool TTY_WindowExists(const TtyConsole* window);
// Called by a window as it goes: no post reaches it afterwards.
void TtyForgetWindow(const TtyConsole* window);
// Called by a window before it reads an event: everything a poster wrote
// into a message before posting it is visible after this.
void TtyReceivePostedMessages();
