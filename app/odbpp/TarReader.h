#pragma once
// A reader of tar archives in 512-byte blocks.  It knows nothing of files:
// the caller fills in the callbacks of a `TarStream` over its source and
// walks the members with TarReadHeader (the current member, without moving
// past it), TarReadData (the current member's data, in pieces) and TarNext
// (on to the next member).  The reader allocates nothing.
//
// A member is delivered with its whole name: the 100-byte name field, joined
// to the ustar prefix, or the name of a GNU long-name record ('L') or of a
// pax extended header ("path", which also gives "linkpath" and "size").
// Those records and pax global headers are read as part of the member that
// follows them, never delivered themselves.  Sizes must be below 4 GiB:
// base-256 sizes and larger ones are refused (kTarFailure).

#include <cstddef>
#include <cstdint>

// Result codes; the callbacks answer with them too.
constexpr int kTarOk = 0;
constexpr int kTarFailure = -1;
constexpr int kTarCannotOpen = -2;
constexpr int kTarCannotRead = -3;
constexpr int kTarCannotWrite = -4;
constexpr int kTarCannotSeek = -5;
constexpr int kTarBadChecksum = -6;
constexpr int kTarNullRecord = -7;  // the end of the archive
constexpr int kTarNotFound = -8;

constexpr uint32_t kTarBlockSize = 512;
// A member's name or link name with its terminator.
constexpr size_t kTarNameSize = 4096;
// The largest pax extended header read.
constexpr uint32_t kTarExtendedHeaderLimit = 65536;

struct TarStream;
// Reads exactly `size` bytes, else fails.
using TarReadCallback = int (*)(TarStream* stream, void* buffer, size_t size);
using TarWriteCallback = int (*)(TarStream* stream, const void* buffer, size_t size);
// Positions from the start of the archive.
using TarSeekCallback = int (*)(TarStream* stream, uint64_t position);
using TarCloseCallback = int (*)(TarStream* stream);

// The reader's state over the caller's source.  Positions are 64-bit, so an
// archive may be larger than any of its members.
struct TarStream {
    TarReadCallback read = nullptr;
    TarWriteCallback write = nullptr;  // not used when reading
    TarSeekCallback seek = nullptr;
    TarCloseCallback close = nullptr;
    void* handle = nullptr;  // the caller's source

    uint64_t position = 0;    // the byte the next read takes
    uint32_t remaining = 0;   // data of the current member not yet read
    uint64_t lastHeader = 0;  // where the last member read begins (its first record)

    // What TarReadHeader found of the member at lastHeader; valid while
    // `described` is set.
    bool described = false;
    uint64_t dataStart = 0;
    uint32_t memberSize = 0;

    // The data of a pax extended header while it is read.
    char extended[kTarExtendedHeaderLimit];
};

// One member as delivered.
struct TarHeader {
    uint32_t mode;
    uint32_t owner;
    uint32_t size;
    uint32_t mtime;           // seconds since 1970
    char type;                // '0' or NUL a file, '5' a folder, ...
    char name[kTarNameSize];  // with its terminator
    char linkName[kTarNameSize];
};

// The member at the position, which stays where it was.
int TarReadHeader(TarStream* stream, TarHeader* header);
// The next `size` bytes of the current member's data (no more than remain).
// When the last byte is read, the position goes back to the member, so that
// TarNext finds it.
int TarReadData(TarStream* stream, void* buffer, uint32_t size);
// On to the member after the current one.
int TarNext(TarStream* stream);
int TarSeek(TarStream* stream, uint64_t position);
int TarClose(TarStream* stream);
