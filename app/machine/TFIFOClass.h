#pragma once
// A first-in, first-out ring of fixed-size records between a producing and a
// consuming thread.  The ring has Capacity + 1 slots and never holds more than
// Capacity records, so it is empty exactly when Read == Write.  The queue
// operations take no lock: a user shared between threads either creates the
// ring with its own lock and brackets every operation with Enter and Leave,
// or guards it with a lock of its own.  The indices are atomic, so a consumer
// that alone moves Read may advance it outside the producer's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TFIFOClass {
public:
    // Room for capacity + 1 records of recordSize bytes from the tracked
    // heap (not initialised); a null Buffer is the caller's concern.
    TFIFOClass(int32_t recordSize, int32_t capacity, bool hasLock);
    ~TFIFOClass();
    TFIFOClass(const TFIFOClass&) = delete;
    TFIFOClass& operator=(const TFIFOClass&) = delete;

    int32_t Count() const {
        const int32_t read = Read.load(std::memory_order_acquire);
        const int32_t write = Write.load(std::memory_order_acquire);
        return write >= read ? write - read : Capacity + 1 - read + write;
    }
    int32_t Free() const { return Capacity - Count(); }

    // Copies one record in; with fewer than 2 free slots the oldest record is
    // dropped first.
    void Put(const void* record);
    // The oldest record, or null when empty; nothing moves.
    uint8_t* Front() const { return Count() > 0 ? Slot(Read.load(std::memory_order_acquire)) : nullptr; }
    // The oldest record, taken off the ring (it stays readable until a later
    // Put reuses its slot); null when empty.
    uint8_t* Pop();
    // Empties the ring; the records are left as they are.
    void Clear() {
        Read.store(0, std::memory_order_release);
        Write.store(0, std::memory_order_release);
    }

    void Enter() { Lock->lock(); }
    void Leave() { Lock->unlock(); }

    std::atomic<int32_t> Read{0};
    std::atomic<int32_t> Write{0};
    uint8_t* Buffer = nullptr;
    int32_t Capacity;
    int32_t RecordSize;
    std::unique_ptr<std::mutex> Lock;
    bool HasLock;

private:
    uint8_t* Slot(int32_t index) const { return Buffer + static_cast<size_t>(index) * static_cast<size_t>(RecordSize); }
    int32_t Next(int32_t index) const { return index < Capacity ? index + 1 : 0; }
};
