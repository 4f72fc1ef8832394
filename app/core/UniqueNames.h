#pragma once
// Names unique across runs for new objects: a counter kept in the main
// settings file under "unqid" of "SettingsVRKE", mirrored in memory.

#include <cstdint>

constexpr const char* kUniqueIdKey = "unqid";

// The next value: read once (default 0), incremented, written back at once.
int32_t NextUniqueId();

// Writes the value in memory back (when it was read) and returns it.
int32_t SaveUniqueId();

// prefix, NextUniqueId and suffix ("%s%i%s"), cut to the buffer.
char* MakeUniqueName(const char* prefix, char* out, int size, const char* suffix);

// "Obj" and NextUniqueId.
char* NewObjectName(char* out, int size);

// Test hook: forgets the value in memory.
void ResetUniqueIdForTesting();
