#pragma once
// The keyed record array: records of one fixed size, each stored under a
// unique unsigned 64-bit key, kept sorted by key (ascending or descending,
// fixed at construction) and found by binary search.
//
// An entry is the key (low 32 bits, then high 32 bits) followed either by the
// record itself (records of 0 to 3 bytes) or by a 32-bit index into a side
// pool of records (4 bytes or more), so that inserts and deletes move only
// 12-byte entries.  Pool records stay where they are until the array is
// destroyed (a record in a shared slot moves once, into an own slot, when
// it is first changed): a deleted entry leaves its record unused and Clear keeps the
// pool, so the pool only grows.
//
// What always holds: entries 0..Count()-1 are sorted in the array's direction
// (unless filled with Append); Count() <= Capacity() + 1, the key storage
// having room for one spare entry; every pool index is below PoolCount().
//
// Records can be shared between arrays (ShareRecords, CloneSharing): the
// shared pool slots are read-only and held by every array that reads them;
// a change to a record in a shared slot first copies it into a slot of the
// array's own (copy on write), so no other array sees it.
//
// Storage comes from the tracked heap.  The methods take no lock; users that
// share an array or walk it by index bracket their work with Lock/Unlock (a
// re-entrant lock, counted by LockDepth).  A holder of an array's lock may
// allocate from the tracked heap; nothing takes an array's lock while holding
// the heap lock.  Results are ints as in the rest of the program: 1 done,
// 0 failed, with the values below.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class Tarray {
public:
    // recordSize in bytes; ascending non-zero for keys rising with the index;
    // growStep (clamped to 10..1,000,000) entries and pool records are added
    // at each growth, or a quarter of the capacity when that is more, so that
    // filling an array costs time linear in its size.  Starts with capacity
    // 10 (0 when storage is refused).
    Tarray(int recordSize, unsigned ascending, int growStep);
    ~Tarray();
    Tarray(const Tarray&) = delete;
    Tarray& operator=(const Tarray&) = delete;

    // 1 from construction until destruction; 0 for null.
    static int IsValid(const Tarray* array);

    // A new array with the source's settings, capacities, entries and pool
    // records, its own lock, and modified and change counter at 0.  Null for a
    // null source or when storage is refused.
    static Tarray* Clone(const Tarray* source);

    // Makes the records in this array's pool shared read-only slots, so that
    // CloneSharing can hand them to other arrays; later changes copy the
    // record they touch first.  Not while another thread uses the array.
    void ShareRecords();
    // A new array with the entries and settings of `records` whose pool
    // records are read from `base`'s shared slots where they are byte for
    // byte the record `base` holds under the same key at the same index;
    // the others are its own.  Null when `base` shares no records, when the
    // two hold no records in a pool or differ in record size, when fewer
    // than half the records could be shared, or when storage is refused.
    // Reads `base` only (other threads may read it meanwhile).
    static Tarray* CloneSharing(const Tarray& base, const Tarray& records);
    // Pool records read from shared slots (those of other arrays included).
    int SharedRecordCount() const;

    // --- Search and access ---
    // The index of the key, or the one's complement of where it would be
    // inserted; -1 when there is no storage or no entry.
    int Find(uint64_t key) const;
    int Get(void* record, uint64_t key) const;  // 1, or 0 when absent
    int GetAt(int index, void* record) const;   // 1, or 0 out of range
    uint64_t KeyAt(int index) const;            // 0 out of range
    // `size` bytes of the record at `index` from `offset`, without copying
    // the rest: 1, or 0 out of range or beyond the record.
    int GetPartAt(int index, size_t offset, void* part, size_t size) const;

    // --- Changes (each sets modified and counts the change) ---
    // Inserts at the sorted place or replaces: 1 inserted before the last
    // entry, 2 inserted at the end, 3 replaced, 0 when storage is refused.
    int Put(const void* record, uint64_t key);
    // Stores at the end without looking at the order: 2, or 0.
    int Append(const void* record, uint64_t key);
    int SetAt(int index, const void* record);  // 1, or 0 out of range
    // Stores `size` bytes into the record at `index` from `offset`.
    int SetPartAt(int index, size_t offset, const void* part, size_t size);
    // Removing the last entry clears the array (modified stays 1).
    int DeleteAt(int index);
    int DeleteKey(uint64_t key);
    // Many entries at once, each entry moved at most once: deletes the
    // entries at `indices` (ascending), their records left unused in the
    // pool as DeleteAt leaves them; inserts `records` (count x RecordSize()
    // bytes) under `keys` so that they stand at the final `positions`
    // (ascending).  1, or 0 with nothing changed for an index out of order
    // or range, or refused storage.
    int DeleteIndices(const int32_t* indices, int count);
    // `slots` (may be null): for each record the pool slot its entry held
    // before a delete (PoolSlotAt), or -1.  The pool never hands a slot out
    // twice, so a deleted entry's slot is still its own: the record goes back
    // into it and the pool does not grow.  Records without a slot take new
    // ones.
    int InsertAtIndices(const int32_t* positions, const void* records, const uint64_t* keys, int count,
                        const int32_t* slots = nullptr);
    // The pool slot of the entry at `index`; -1 out of range or when the
    // array keeps its records inline.
    int32_t PoolSlotAt(int index) const;
    // Fresh key storage for GrowStep() entries, count 0, modified 0; the pool
    // keeps its records.
    void Clear();
    // Clear, and the pool's own records are given up too, their room kept
    // for the records that follow (shared records stay): for an owner that
    // keeps no pool slot (PoolSlotAt) across it, such as one that reads a
    // list anew, so that the pool does not grow with every reading.
    void ClearEntriesAndRecords();
    // Room for GrowStep() (or a quarter of the pool) more pool records; false (pool unchanged) when
    // refused or when the array keeps its records inline.
    bool GrowPool();
    // Room for `entries` entries in all and as many records of the array's
    // own, so that filling it up to that count moves nothing; a guess too
    // large costs address space only, as pages never written take no
    // memory.  False when refused (what was reserved before stays).
    bool Reserve(int entries);
    // Gives back the room beyond the entries and pool records in use (an
    // array that is complete and kept, such as a layer's element list);
    // later inserts grow it again.  Entries, records and slots stay as they are.
    void ReleaseSpareCapacity();

    // --- Locking by the users ---
    void Lock();
    // Leaves the lock once; an Unlock by a thread that does not hold the
    // lock is refused and logged.
    void Unlock();
    int LockDepth() const { return lockDepth_.load(std::memory_order_relaxed); }

    // --- State ---
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    int GrowStep() const { return growStep_; }
    int RecordSize() const { return recordSize_; }
    int EntrySize() const { return entrySize_; }
    bool IsAscending() const { return ascending_ != 0; }
    bool UsesPool() const { return usesPool_; }
    int PoolCount() const { return poolCount_; }
    int PoolCapacity() const { return poolCapacity_; }
    // Users read and clear the flag, for example to know whether to save.
    int Modified() const { return modified_; }
    void SetModified(int modified) { modified_ = modified; }
    int ChangeCounter() const { return changeCounter_; }

private:
    char* EntryAt(int index) const;
    const char* RecordOf(const char* entry) const;
    // The record of the entry for writing: one in a shared slot is copied
    // into an own slot first.  Null when storage is refused.
    char* WritableRecordOf(char* entry);
    // The own pool's records and capacity (the pool less the shared slots).
    int OwnPoolCount() const { return poolCount_ - sharedCount_; }
    int OwnPoolCapacity() const { return poolCapacity_ - sharedCount_; }
    char* OwnSlot(int slot) const;
    int StoreRecord(char* entry, const void* record);
    int Insert(int index, const void* record, uint64_t key);
    bool ResizeKeys(int64_t entries);
    void Changed();

    char* keys_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    int growStep_;
    int entrySize_;
    int valid_ = 0;
    unsigned ascending_;
    int modified_ = 0;
    int changeCounter_ = 0;
    std::recursive_mutex lock_;
    std::atomic<int> lockDepth_{0};
    std::atomic<std::thread::id> lockOwner_{};
    bool usesPool_;
    int poolCount_ = 0;
    int poolCapacity_ = 0;
    int recordSize_;
    // Own pool: slot sharedCount_ + k lies at k.
    char* pool_ = nullptr;
    // Shared slots 0 .. sharedCount_ - 1 (read-only, copied on a change).
    struct SharedRecords;
    std::shared_ptr<const SharedRecords> shared_;
    int sharedCount_ = 0;
};
