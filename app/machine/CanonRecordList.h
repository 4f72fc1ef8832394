#pragma once
// The records of an interpreter run, in call order: a list of CanonRecords
// that keeps of each record only the fields its code carries (CanonRecord.h),
// so a feed move costs 25 bytes and a velocity record 17 instead of 72.
//
// The bytes lie in blocks that never move once written, so appending costs
// the same at the millionth record as at the first and never copies what is
// stored; every 16th record's place is kept, so a record is found by index
// after skipping at most 15 others by their sizes.  A record read back holds
// its code's fields and zeros elsewhere.
//
// What always holds: records 0..Count()-1 read back as they were appended
// (or last set); the storage is on the tracked heap.  The methods take no
// lock; users that share a list bracket their work with Lock/Unlock (a
// re-entrant lock, counted by LockDepth), as with Tarray.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "app/machine/CanonRecord.h"

class CanonRecordList {
public:
    CanonRecordList();
    ~CanonRecordList();
    CanonRecordList(const CanonRecordList&) = delete;
    CanonRecordList& operator=(const CanonRecordList&) = delete;

    int Count() const { return count_; }
    // 1 with the record at `index`, 0 out of range.
    int GetAt(int index, CanonRecord* record) const;

    // 1 appended, 0 when storage is refused (the list unchanged).
    int Append(const CanonRecord& record);
    // Replaces the record at `index` by one of the same code (its size is
    // fixed by the code): 1, or 0 out of range or for another code.
    int SetAt(int index, const CanonRecord& record);
    // Keeps the first `count` records; the storage of the others is reused.
    void Truncate(int count);

    // Bytes of storage held (blocks and index), for measurements.
    int64_t StorageBytes() const;

    void Lock();
    // Leaves the lock once; an Unlock by a thread that does not hold it is
    // refused and logged.
    void Unlock();
    int LockDepth() const { return lockDepth_.load(std::memory_order_relaxed); }

private:
    // Where a record starts: block index and offset inside the block.
    struct Place {
        int32_t block;
        int32_t offset;
    };
    Place PlaceOf(int index) const;
    bool StartBlock(int bytes);
    bool GrowIndex();

    char** blocks_ = nullptr;  // tracked blocks of record bytes
    int32_t* blockSizes_ = nullptr;
    int blockCount_ = 0;      // blocks allocated
    int blockCapacity_ = 0;   // slots of blocks_
    Place end_{-1, 0};        // where the next record goes (block -1 before the first)
    Place* index_ = nullptr;  // the place of records 0, 16, 32, ...
    int indexCapacity_ = 0;
    int count_ = 0;
    std::recursive_mutex lock_;
    std::atomic<int> lockDepth_{0};
    std::atomic<std::thread::id> lockOwner_{};
};
