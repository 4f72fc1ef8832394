#pragma once
// The program-wide tool library: a Tarray of 368-byte tool records under
// ascending keys, grown 30 entries at a time.  It exists from the utilities
// start to the utilities stop.  Reading its file belongs to the tool tables;
// until they fill it, a loaded library is empty.

class Tarray;

constexpr int kToolRecordSize = 368;
constexpr int kToolLibraryGrowStep = 30;

// Creates the library when it does not exist and loads it; the load result
// (1 for a library that was made and filled; an empty one counts as filled),
// 0 when the array could not be created.
int LoadToolLibrary();

// Destroys the library and forgets it; true.
bool FreeToolLibrary();

// The library, null outside the span above.
Tarray* GetToolLibrary();
