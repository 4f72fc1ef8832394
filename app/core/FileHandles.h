#pragma once
// Files opened by a compact mode word, with a retry while another program
// holds the file, and whole-file reads and writes.  Names are UTF-8 and may
// start with "file://".  Failures are logged to the debug log in fixed lines
// and reported by the result; the invalid handle is accepted and ignored by
// every routine that takes a handle.
//
// Mode word (16 bits):
//   0x8000  create or replace, for reading and writing, not shared
//   low four bits 1 / 2 / 4: open an existing file for reading / writing /
//           both (any other value is refused: "Invalid attibutes '%s'")
//   0x4000  not shared (else a reading open shares reading and writing, a
//           writing open shares reading)
//   0x2000  reading without 0x4000: sequential scan hint

#include <cstdint>

#include "app/core/Utf8Files.h"

constexpr unsigned kOpenCreate = 0x8000;
constexpr unsigned kOpenRead = 1;
constexpr unsigned kOpenWrite = 2;
constexpr unsigned kOpenReadWrite = 4;
constexpr unsigned kOpenNotShared = 0x4000;
constexpr unsigned kOpenSequential = 0x2000;
constexpr unsigned kOpenWholeFileWrite = 0x8002;
constexpr unsigned kOpenWholeFileRead = 0x2001;

// Retry period of OpenFileHandle in program-clock units (4.9 s).
constexpr uint32_t kOpenRetryUnits = 2450;

constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// Opens with the retry: a file held by someone else is tried again until
// the retry period ends ("Can't open file '%s'"); a missing file fails at
// once ("File not found: '%s'") unless the mode writes, which creates it; a
// failed create logs "Can't create file '%s'".
FileHandle OpenFileHandle(const char* path, unsigned mode);

// One attempt with the mode word.
FileHandle OpenFileByMode(const char* path, unsigned mode);

// One create-or-replace attempt.
FileHandle CreateFileUtf8(const char* path);

// Bytes read (0 when the read fails; -1 for the invalid handle).
int ReadFileHandle(FileHandle handle, void* buffer, int count);
// Bytes written, or -1 for the invalid handle or a failed write.
int WriteFileHandle(FileHandle handle, const void* data, int count);
// The new position, or -1 (invalid handle or failed seek).
int64_t SeekFileHandle(FileHandle handle, int32_t distance, int origin);
// 0, or -1 when closing fails; the invalid handle is ignored (0).
int CloseFileHandle(FileHandle handle);

// Writes a whole file: 0 done, 1 the file could not be opened, 2 not every
// byte was written.  The bytes go to a temporary file in the same folder,
// which is flushed and then replaces the target, so a failed write leaves
// the previous file as it was.  A target held by someone else is not
// replaced (1).
int WriteWholeFileStatus(const char* path, const void* data, int count);
bool WriteWholeFile(const char* path, const void* data, int count);

// Reads a whole file into a new tracked block with a NUL after the bytes;
// false with the block null and the size 0 on any failure.
bool ReadWholeFile(const char* path, char** block, int* size);

// Test hook: the retry period in clock units (0 restores 2,450).
void SetOpenRetryUnitsForTesting(uint32_t units);
