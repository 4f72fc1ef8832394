#pragma once
// A placed vector text edited again: the editor opens with the text and
// settings the item's program keeps and writes to a fresh name in the work
// folder, so that a cancelled or failed edit leaves the item untouched and
// the undo step ("Vector Text Changed", a snapshot of the whole job) still
// holds the old program.  On "OK" the written file replaces the item's file
// and the item and its clones take the new program.  Nothing opens for an
// item without a program file or without text.

class CNCObj;
class TFormCNC;

// True when the item took the rewritten program.
bool EditVectorText(TFormCNC& window, CNCObj* item);
