#pragma once
// The wait cursor, nested: each BeginWaitCursor needs an EndWaitCursor; the
// arrow comes back when the depth reaches 0 (never below).

void BeginWaitCursor();
void EndWaitCursor();
// The hourglass while the depth is above 0, else the arrow.
void RefreshCursor();
int WaitCursorDepth();
