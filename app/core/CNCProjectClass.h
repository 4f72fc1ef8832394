#pragma once
// CNCProjectClass: a growable byte buffer holding a sequence of tagged
// records, the one serialisation format of the program (project files, undo
// snapshots, every self-serialising object).
//
// Record layout, little-endian, no padding between records:
//   [id: u32][length: u32, counting these 8 bytes][payload: length - 8 bytes]
// The top nibble of an id names the payload kind by convention: 1 an int32,
// 2 a NUL-terminated 8-bit text, 3 or 4 a compressed payload or a nested
// sequence, 7 a double.  Path texts are UTF-8 under id | kUtf8PathBit, and a
// second time under the plain id when they are pure ASCII.
//
// Compressed payload: [raw length][stream length n][ByteBlockChecksum of the
// stream][0] (u32 each), then the TGZip32 stream of n bytes.
//
// Files come from outside, so every read is checked: a search never returns
// a record that runs past `used`, a record shorter than 8 bytes ends every
// search, a record too short for the value asked of it reads as not found,
// and a compressed record inflates to at most the length its header states.
// All offsets are computed in 64 bits.
//
// `buffer` and `used` are open: a file or a nested payload is adopted by
// reading it into them, and a writer saves `used` bytes of `buffer`.  The
// byte behind `used` is kept NUL.  Blocks handed out by GetBlob and
// GetCompressed belong to the caller (TrackedFree).

#include <cstdint>

class CNCProjectClass {
public:
    static constexpr uint32_t kUtf8PathBit = 0x01000000;

    // Construction
    explicit CNCProjectClass(int initialCursor = 0);
    ~CNCProjectClass();
    CNCProjectClass(const CNCProjectClass&) = delete;
    CNCProjectClass& operator=(const CNCProjectClass&) = delete;

    // Appending: 1 when the record was written, 0 when nothing was written
    // (refused input or no memory).
    int AddInt(uint32_t id, int32_t value);
    int AddDouble(uint32_t id, double value);
    int AddBlob(uint32_t id, const void* data, int count);
    int AddString(uint32_t id, const char* text);
    int AddCompressed(uint32_t id, const void* data, int count);

    // Searching: each starts at the cursor, takes the first record with the
    // id, and on success moves lastEnd behind it.
    int FindRecord(uint32_t id);  // payload offset; -1 not found; 0 without a buffer
    bool FindInt(uint32_t id, int32_t& value);
    int32_t GetInt(uint32_t id, int32_t defaultValue);
    bool FindDouble(uint32_t id, double& value);
    double GetDouble(uint32_t id, double defaultValue);
    bool GetBlob(uint32_t id, char** block, int* count = nullptr);
    bool GetString(uint32_t id, char* out, int outSize);
    bool GetCompressed(uint32_t id, char** block, int* count);

    // Sequential reading
    uint32_t PeekId() const;
    void Next() { cursor_ = lastEnd_; }
    int Cursor() const { return cursor_; }

    int Clear();  // frees the buffer; cursor and lastEnd stay

    static bool IsPathStringId(uint32_t id);

    char* buffer = nullptr;
    int used = 0;

private:
    struct Found {
        int64_t payload;  // offset of the payload
        uint32_t length;  // payload length
    };
    bool Search(uint32_t id, Found& found);
    int AppendRecord(uint32_t id, const void* first, uint32_t firstCount, const void* second, uint32_t secondCount);
    bool GetPathString(uint32_t id, char* out, int outSize);

    int cursor_;
    int lastEnd_ = 0;
};
