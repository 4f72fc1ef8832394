#pragma once
// The tracked heap: every long-lived buffer of the program comes from here.
// Each block carries a header with a guard word; the heap counts the bytes
// (header and spare included) and blocks in use, refuses to
// free or resize anything that is not a live block, and reports what is still
// held at exit.  Freeing through the owner's pointer sets that pointer to null.
//
// Accounting: a block of n requested bytes counts n + 44 bytes in use, and its
// usable size is n + 32 (a 32-byte spare follows the user area).

#include <cstddef>
#include <cstdint>

constexpr uint32_t kTrackedGuardWord = 0x3289138a;
constexpr unsigned kTrackedOverhead = 44;    // counted per block
constexpr unsigned kTrackedSpareBytes = 32;  // usable past the requested size

// A new block of `size` bytes (not cleared); null when memory is refused or
// the size is negative.
void* TrackedAlloc(int size);

// Resizes a block (which may move); null block allocates.  Null on failure,
// with the old block untouched.
void* __farrealloc(void* block, int size);

// Makes sure the block has room for `needed` bytes: the block to use, or null.
void* TrackedReserve(void* block, unsigned needed);

// Frees a block by its user pointer.  True for null and for a live block;
// false (logged, beep) for anything else, which is left alone.
bool __farfree_ex2(void* block);

// Frees the block the owner points to and always sets the owner to null.
void TrackedFreeRaw(void** owner);
template <typename T>
inline void TrackedFree(T** owner) {
    if (!owner) return;
    void* block = const_cast<void*>(static_cast<const void*>(*owner));
    TrackedFreeRaw(&block);
    *owner = nullptr;
}

// Usable size of a block (requested + 32), 0 for null or a non-live block.
unsigned TrackedBlockSize(const void* block);

int TrackedBytesInUse();
int TrackedBlocksInUse();
int64_t TrackedBytesInUse64();

void InitHeapLock();
void DeleteHeapLock();

// Tracked copies.  DupText: length + 5 bytes with the terminator.  DupBytes:
// count + 4 bytes.  Null in gives null out.
char* DupText(const char* text);
void* DupBytes(const void* data, int count);

// Writes the memory report to the debug log.
void WriteMemoryReport();

// Test hook: makes the next allocations fail (count of refusals; 0 = normal).
void SetTrackedHeapFailuresForTesting(int refusals);
// Test hook: the n-th allocation or resize from now fails, once, and the
// others succeed (0 = off).  Reaches every tracked working block of a
// computation, however many come before it.
void SetTrackedHeapFailureAtForTesting(int allocation);
