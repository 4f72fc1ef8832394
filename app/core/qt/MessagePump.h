#pragma once
// Letting the GUI thread's pending events run from inside a long operation.

class QWidget;

// Unless already pumping, processes the pending events once; true when there
// were any.  The window is not looked at: events are per thread here.
bool PumpOneMessage(QWidget* window);

// Pumps while events keep coming and (ms + 1) / 2 program-clock units have
// not passed; the last result.  Does not wait when nothing is pending.
bool PumpMessagesFor(QWidget* window, int milliseconds);
