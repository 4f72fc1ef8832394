/*
 * Stores, drops and hands out the ring's records by moving two wrapping indices over one tracked
 * buffer.
 */
#include "app/machine/TFIFOClass.h"

#include <cstring>

#include "app/core/TrackedHeap.h"

TFIFOClass::TFIFOClass(int32_t recordSize, int32_t capacity, bool hasLock)
    : Capacity(capacity), RecordSize(recordSize), HasLock(hasLock) {
    // Computed in 64 bits so that the INT32_MAX test sees the true size.
    const int64_t bytes = (static_cast<int64_t>(capacity) + 1) * recordSize;
    if (capacity >= 0 && recordSize > 0 && bytes <= INT32_MAX) {
        Buffer = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(bytes)));
    }
    if (hasLock) Lock = std::make_unique<std::mutex>();
}

TFIFOClass::~TFIFOClass() {
    TrackedFree(&Buffer);
    Lock.reset();
    HasLock = false;
}

void TFIFOClass::Put(const void* record) {
    if (Free() < 2 && Count() > 0) Read.store(Next(Read.load(std::memory_order_acquire)), std::memory_order_release);
    const int32_t write = Write.load(std::memory_order_acquire);
    std::memcpy(Slot(write), record, static_cast<size_t>(RecordSize));
    // Write moves only after the copy, so a consumer that sees the new index also sees the whole
    // record.
    Write.store(Next(write), std::memory_order_release);
}

uint8_t* TFIFOClass::Pop() {
    if (Count() == 0) return nullptr;
    const int32_t read = Read.load(std::memory_order_acquire);
    Read.store(Next(read), std::memory_order_release);
    return Slot(read);
}
