/*
 * Keeps fixed-size records sorted by key in one block of entries, with records of four bytes or
 * more in a second block that entries refer to by slot number. Single changes find their place by
 * binary search, make room in both blocks, then move entries and write the new one. A slot number
 * below the shared count leads to a reference-counted block that several arrays read, and a higher
 * one to the array's own pool. Writing through a shared slot first gives the entry a slot of its
 * own. Every change marks the array modified and raises its change counter.
 */
#include "app/core/Tarray.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/TrackedHeap.h"

namespace {

constexpr int kSmallestGrowStep = 10;
constexpr int kLargestGrowStep = 1000000;
constexpr int kFirstCapacity = 10;
constexpr int kKeyBytes = 8;
constexpr int kPoolEntrySize = 12;  // key and pool index

// Goes through memcpy because entries need not be aligned: with 3-byte inline records an entry
// takes 11 bytes, so entry 1 starts at offset 11.
uint32_t Load32(const char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void Store32(char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint64_t KeyOf(const char* entry) {
    return (static_cast<uint64_t>(Load32(entry + 4)) << 32) | Load32(entry);
}

void WriteKey(char* entry, uint64_t key) {
    Store32(entry, static_cast<uint32_t>(key));
    Store32(entry + 4, static_cast<uint32_t>(key >> 32));
}

// Resizes (or allocates) a tracked block to count x size bytes plus `extra`;
// false, with the block untouched, when refused or too large.
bool ResizeBlock(char*& block, int64_t count, int size, int extra) {
    // The product is formed in 64 bits, so a size beyond int is seen and refused before the cast
    // below.
    int64_t bytes = count * size + extra;
    if (count < 0 || bytes > INT_MAX) return false;
    void* resized = __farrealloc(block, static_cast<int>(bytes));
    if (!resized) return false;
    block = static_cast<char*>(resized);
    return true;
}

// The entries or records added at a growth from `capacity`: at least the
// step, and a quarter of the capacity, so that filling stays linear.
int Growth(int step, int capacity) {
    // With step 10, a capacity of 20 grows by 10 (a quarter is only 5), while a capacity of 100
    // grows by 25.
    return std::max(step, capacity / 4);
}

}  // namespace

// A block of pool records read by several arrays; freed with the last.
struct Tarray::SharedRecords {
    char* records = nullptr;
    ~SharedRecords() { TrackedFree(&records); }
};

Tarray::Tarray(int recordSize, unsigned ascending, int growStep)
    : growStep_(std::clamp(growStep, kSmallestGrowStep, kLargestGrowStep)),
      ascending_(ascending),
      usesPool_(recordSize > 3),
      recordSize_(std::max(recordSize, 0)) {
    // A 3-byte record gives 11-byte entries with the record inline; a 4-byte record gives 12-byte
    // entries that hold a slot number instead.
    entrySize_ = usesPool_ ? kPoolEntrySize : recordSize_ + kKeyBytes;
    if (recordSize < 0) {
        // Left without storage: every change fails, every search finds nothing.
        DebugPrintf("Tarray: invalid record size %i\r\n", recordSize);
    } else if (ResizeKeys(kFirstCapacity + 1)) {
        capacity_ = kFirstCapacity;
        // If only the pool is refused, the array still works: its pool capacity stays 0, so the
        // first insert tries to allocate the pool again.
        if (usesPool_ && ResizeBlock(pool_, kFirstCapacity + 1, recordSize_, 0)) poolCapacity_ = kFirstCapacity;
    }
    valid_ = 1;
}

Tarray::~Tarray() {
    if (!valid_) return;
    {
        // Waits until another thread that holds the lock has left it. The lock is re-entrant, so a
        // destroying thread that holds it itself passes straight through.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        TrackedFree(&keys_);
        TrackedFree(&pool_);
        count_ = 0;
        capacity_ = 0;
    }
    // An owner that deletes the array while holding its lock releases it
    // here: a mutex must not be destroyed while held.
    if (lockOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        for (int depth = lockDepth_.exchange(0); depth > 0; --depth) lock_.unlock();
    }
    valid_ = 0;
}

int Tarray::IsValid(const Tarray* array) {
    return array ? array->valid_ : 0;
}

Tarray* Tarray::Clone(const Tarray* source) {
    if (!source) return nullptr;
    auto* clone = new (std::nothrow) Tarray(source->recordSize_, source->ascending_, source->growStep_);
    if (!clone) return nullptr;
    // Count can exceed capacity by one, as the spare entry may be in use, so the larger of the two
    // decides the size.
    bool ok = clone->ResizeKeys(std::max(source->capacity_, source->count_) + 1);
    if (ok && source->count_ > 0)
        std::memcpy(clone->keys_, source->keys_, static_cast<size_t>(source->count_) * source->entrySize_);
    if (ok && source->usesPool_) {
        // Shared slots stay shared; the own records are copied.
        const int own = source->OwnPoolCount();
        ok = ResizeBlock(clone->pool_, std::max(own, source->OwnPoolCapacity()) + 1, source->recordSize_, 0);
        if (ok && own > 0) std::memcpy(clone->pool_, source->pool_, static_cast<size_t>(own) * source->recordSize_);
        // Entries were copied with their slot numbers unchanged, so the clone must have the same
        // shared block and the same shared count, or those numbers would lead to other records.
        clone->shared_ = source->shared_;
        clone->sharedCount_ = source->sharedCount_;
    }
    if (!ok) {
        delete clone;
        return nullptr;
    }
    // The constructor set its own starting capacities; these are replaced only now that both
    // blocks have the matching size.
    clone->count_ = source->count_;
    clone->capacity_ = source->capacity_;
    clone->poolCount_ = source->poolCount_;
    clone->poolCapacity_ = source->poolCapacity_;
    return clone;
}

// Slot numbers in the entries stay valid throughout: shared records keep their places at the front
// and the own records follow in their old order. Does nothing for inline records or when no own
// record has been added since the last call.
void Tarray::ShareRecords() {
    if (!keys_ || !usesPool_ || OwnPoolCount() == 0) return;
    auto block = std::make_shared<SharedRecords>();
    if (sharedCount_ == 0) {
        // The own pool becomes the shared block as it stands.
        if (poolCount_ < poolCapacity_ && ResizeBlock(pool_, static_cast<int64_t>(poolCount_) + 1, recordSize_, 0))
            poolCapacity_ = poolCount_;
        block->records = pool_;
        pool_ = nullptr;
    } else {
        // Shared and own records into one new block.
        if (!ResizeBlock(block->records, static_cast<int64_t>(poolCount_) + 1, recordSize_, 0)) return;
        // Arrays made earlier from the old shared block keep reading it through their own
        // reference; only this array changes over to the merged block.
        std::memcpy(block->records, shared_->records, static_cast<size_t>(sharedCount_) * recordSize_);
        std::memcpy(block->records + static_cast<size_t>(sharedCount_) * recordSize_, pool_,
                    static_cast<size_t>(OwnPoolCount()) * recordSize_);
        TrackedFree(&pool_);
    }
    shared_ = std::move(block);
    sharedCount_ = poolCount_;
    // With capacity equal to count, the next insert or first change to a shared record calls
    // GrowPool, which allocates a new own pool.
    poolCapacity_ = poolCount_;  // the own pool starts empty and grows on a change
}

// Works in two passes: the first decides for each record whether a shared slot of base can serve
// it, the second builds the entries. Counting first lets a poor match be dropped before any
// records are copied, and gives the exact pool size.
Tarray* Tarray::CloneSharing(const Tarray& base, const Tarray& records) {
    if (!base.keys_ || !records.keys_ || !base.usesPool_ || !records.usesPool_ || base.sharedCount_ == 0 ||
        base.recordSize_ != records.recordSize_)
        return nullptr;
    auto* clone = new (std::nothrow) Tarray(records.recordSize_, records.ascending_, records.growStep_);
    if (!clone) return nullptr;
    const int size = records.recordSize_;
    // The slots of `base` each record may take: -1 where it keeps its own.
    std::vector<int32_t> sharedSlot(static_cast<size_t>(records.count_), -1);
    int own = 0;
    for (int i = 0; i < records.count_; ++i) {
        const char* entry = records.EntryAt(i);
        if (i < base.count_) {
            const char* baseEntry = base.EntryAt(i);
            const int32_t slot = static_cast<int32_t>(Load32(baseEntry + kKeyBytes));
            // A slot at or above the shared count lies in base's own pool, which base may still
            // change or move, so such a record is copied even when its bytes match.
            if (KeyOf(baseEntry) == KeyOf(entry) && slot < base.sharedCount_ &&
                std::memcmp(base.RecordOf(baseEntry), records.RecordOf(entry), static_cast<size_t>(size)) == 0) {
                sharedSlot[static_cast<size_t>(i)] = slot;
                continue;
            }
        }
        ++own;
    }
    // A copy that shares less than half its records would save little.
    if (own > records.count_ / 2) {
        delete clone;
        return nullptr;
    }
    bool ok = clone->ResizeKeys(static_cast<int64_t>(records.count_) + 1) &&
              ResizeBlock(clone->pool_, static_cast<int64_t>(own) + 1, size, 0);
    if (!ok) {
        delete clone;
        return nullptr;
    }
    clone->shared_ = base.shared_;
    // The whole shared range of base is taken over, including slots that no entry here uses, so
    // own slots are numbered from base's shared count upwards.
    clone->sharedCount_ = base.sharedCount_;
    int next = 0;
    for (int i = 0; i < records.count_; ++i) {
        const char* entry = records.EntryAt(i);
        char* target = clone->EntryAt(i);
        WriteKey(target, KeyOf(entry));
        int32_t slot = sharedSlot[static_cast<size_t>(i)];
        if (slot < 0) {
            std::memcpy(clone->pool_ + static_cast<size_t>(next) * size, records.RecordOf(entry),
                        static_cast<size_t>(size));
            slot = clone->sharedCount_ + next++;
        }
        Store32(target + kKeyBytes, static_cast<uint32_t>(slot));
    }
    clone->count_ = records.count_;
    clone->capacity_ = records.count_;
    clone->poolCount_ = clone->sharedCount_ + own;
    clone->poolCapacity_ = clone->poolCount_;
    return clone;
}

int Tarray::SharedRecordCount() const {
    return sharedCount_;
}

// Relies on sorted entries, so a key stored out of order by Append may be missed. Callers get the
// insertion place back with ~: a result of -1 stands for place 0, which is also right for an empty
// array.
int Tarray::Find(uint64_t key) const {
    if (!keys_ || count_ <= 0) return -1;
    uint64_t first = KeyOf(EntryAt(0));
    uint64_t last = KeyOf(EntryAt(count_ - 1));
    // Both ends first, so that filling in key order costs one comparison.
    if (ascending_ ? key > last : key < last) return ~count_;
    if (ascending_ ? key < first : key > first) return -1;
    int lo = 0;
    int hi = count_ - 1;
    for (;;) {
        // Rounding up keeps mid above lo while the range has two or more entries, so lo = mid
        // always makes progress. The entry at lo never sorts after the key, so a single remaining
        // entry that differs puts the key right behind it. With ascending keys 10, 20, 30, 40 and
        // key 25, mid is 2, then 1, then 1 again, and the result is ~2, or -3.
        int mid = lo + (hi - lo + 1) / 2;
        uint64_t found = KeyOf(EntryAt(mid));
        if (found == key) return mid;
        if (lo == hi) return ~(lo + 1);
        if (ascending_ ? found > key : found < key) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
}

int Tarray::Get(void* record, uint64_t key) const {
    int index = Find(key);
    return index >= 0 ? GetAt(index, record) : 0;
}

int Tarray::GetAt(int index, void* record) const {
    if (!keys_ || index < 0 || index >= count_ || (!record && recordSize_ > 0)) return 0;
    if (recordSize_ > 0) std::memcpy(record, RecordOf(EntryAt(index)), static_cast<size_t>(recordSize_));
    return 1;
}

int Tarray::GetPartAt(int index, size_t offset, void* part, size_t size) const {
    if (!keys_ || index < 0 || index >= count_ || !part || offset + size > static_cast<size_t>(recordSize_)) return 0;
    std::memcpy(part, RecordOf(EntryAt(index)) + offset, size);
    return 1;
}

int Tarray::SetPartAt(int index, size_t offset, const void* part, size_t size) {
    if (!keys_ || index < 0 || index >= count_ || !part || offset + size > static_cast<size_t>(recordSize_)) return 0;
    // For a record in a shared slot this copies the whole record first, so the bytes outside the
    // written part are kept.
    char* record = WritableRecordOf(EntryAt(index));
    if (!record) return 0;
    std::memcpy(record + offset, part, size);
    Changed();
    return 1;
}

uint64_t Tarray::KeyAt(int index) const {
    if (!keys_ || index < 0 || index >= count_) return 0;
    return KeyOf(EntryAt(index));
}

// An empty array and a missing key both lead to Insert, which returns 1 or 2. Storage is tested
// first because Find also answers -1 when there is none.
int Tarray::Put(const void* record, uint64_t key) {
    if (!keys_ || (!record && recordSize_ > 0)) return 0;
    int index = Find(key);
    if (index < 0) return Insert(~index, record, key);
    char* entry = EntryAt(index);
    // Replacing can fail only for a record in a shared slot, when the pool has no room for its
    // copy; the entry then still reads the old record.
    if (!StoreRecord(entry, record)) return 0;
    WriteKey(entry, key);
    Changed();
    return 3;
}

int Tarray::Append(const void* record, uint64_t key) {
    if (!keys_ || (!record && recordSize_ > 0)) return 0;
    return Insert(count_, record, key);
}

int Tarray::SetAt(int index, const void* record) {
    if (!keys_ || index < 0 || index >= count_ || (!record && recordSize_ > 0)) return 0;
    if (!StoreRecord(EntryAt(index), record)) return 0;
    Changed();
    return 1;
}

int Tarray::DeleteAt(int index) {
    if (!keys_ || index < 0 || index >= count_) return 0;
    // For the last entry the length is 0 and nothing moves. Only the entry goes; its pool record
    // stays in place and its slot is not reused by later inserts.
    std::memmove(EntryAt(index), EntryAt(index + 1), static_cast<size_t>(count_ - index - 1) * entrySize_);
    --count_;
    Changed();
    if (count_ == 0) {
        Clear();
        // Clear resets the flag, but a deletion is a change that users must still see. The change
        // counter rises twice in this case, once in Changed and once in Clear.
        modified_ = 1;
    }
    return 1;
}

int Tarray::DeleteIndices(const int32_t* indices, int count) {
    if (!keys_ || count < 0) return 0;
    if (count == 0) return 1;
    // The whole list is checked before the first move, so a bad index leaves the array as it was.
    // Equal neighbours are refused too, since the count would drop once too often.
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= count_ || (k > 0 && indices[k] <= indices[k - 1])) return 0;
    // Each run of kept entries between two deleted ones moves down once.
    int written = indices[0];
    for (int k = 0; k < count; ++k) {
        // With 6 entries and indices 1 and 3, the first round moves entry 2 to place 1, the second
        // moves entries 4 and 5 to places 2 and 3, leaving 0, 2, 4, 5.
        const int from = indices[k] + 1, to = k + 1 < count ? indices[k + 1] : count_;
        if (to > from) std::memmove(EntryAt(written), EntryAt(from), static_cast<size_t>(to - from) * entrySize_);
        written += to - from;
    }
    count_ -= count;
    Changed();
    if (count_ == 0) {
        Clear();
        modified_ = 1;
    }
    return 1;
}

int32_t Tarray::PoolSlotAt(int index) const {
    if (!keys_ || !usesPool_ || index < 0 || index >= count_) return -1;
    return static_cast<int32_t>(Load32(EntryAt(index) + kKeyBytes));
}

// Checks positions and obtains all storage before moving anything, so a refusal leaves entries and
// records intact, though the key storage may already be larger. Positions refer to the finished
// array, so they may run up to the new count less one. The order of the keys is not checked: the
// caller must choose positions that keep the array sorted.
int Tarray::InsertAtIndices(const int32_t* positions, const void* records, const uint64_t* keys, int count,
                            const int32_t* slots) {
    if (!keys_ || count < 0 || (!records && recordSize_ > 0 && count > 0)) return 0;
    if (count == 0) return 1;
    const int64_t total = static_cast<int64_t>(count_) + count;
    if (total > INT_MAX - 1) return 0;
    for (int k = 0; k < count; ++k)
        if (positions[k] < 0 || positions[k] >= total || (k > 0 && positions[k] <= positions[k - 1])) return 0;
    if (total > capacity_) {
        if (!ResizeKeys(total + 1)) return 0;
        capacity_ = static_cast<int>(total);
    }
    // A shared slot is read-only: its record goes into a fresh slot.
    auto ownSlot = [&](int k) { return usesPool_ && slots && slots[k] >= sharedCount_ && slots[k] < poolCount_; };
    int fresh = 0;
    if (usesPool_)
        for (int k = 0; k < count; ++k)
            if (!ownSlot(k)) ++fresh;
    if (usesPool_ && poolCount_ + static_cast<int64_t>(fresh) > poolCapacity_) {
        if (!ResizeBlock(pool_, static_cast<int64_t>(OwnPoolCount()) + fresh + 1, recordSize_, 0)) return 0;
        poolCapacity_ = poolCount_ + fresh;
    }
    // From the back: every entry moves at most once, the new ones land at
    // their positions.
    const char* bytes = static_cast<const char*>(records);
    int source = count_ - 1;
    // Fresh slots are given out downwards while k runs backwards, so they rise with the records:
    // with a pool count of 7 and two fresh slots, the last record gets 8 and the first 7.
    int nextFresh = poolCount_ + fresh - 1;
    for (int k = count - 1, target = static_cast<int>(total) - 1; k >= 0; --k) {
        // The old entries that belong behind this new one and before the one placed previously.
        // With entries A B C and positions 1 and 3, C moves to 4, the second record goes to 3, B
        // moves to 2, the first record goes to 1, and A never moves.
        const int kept = target - positions[k];
        if (kept > 0) {
            std::memmove(EntryAt(positions[k] + 1), EntryAt(source - kept + 1), static_cast<size_t>(kept) * entrySize_);
            source -= kept;
        }
        char* entry = EntryAt(positions[k]);
        const char* record = bytes + static_cast<size_t>(k) * recordSize_;
        if (usesPool_) {
            const int slot = ownSlot(k) ? slots[k] : nextFresh--;
            std::memcpy(OwnSlot(slot), record, static_cast<size_t>(recordSize_));
            Store32(entry + kKeyBytes, static_cast<uint32_t>(slot));
        } else if (recordSize_ > 0) {
            std::memcpy(entry + kKeyBytes, record, static_cast<size_t>(recordSize_));
        }
        WriteKey(entry, keys[k]);
        target = positions[k] - 1;
    }
    if (usesPool_) poolCount_ += fresh;
    count_ = static_cast<int>(total);
    Changed();
    return 1;
}

int Tarray::DeleteKey(uint64_t key) {
    int index = Find(key);
    return index >= 0 ? DeleteAt(index) : 0;
}

// Replaces the key block rather than keeping it, so an array that had grown large gives the memory
// back. Since the pool count is left alone, slots noted before the call are not handed out to new
// records.
void Tarray::Clear() {
    TrackedFree(&keys_);
    growStep_ = std::max(growStep_, kSmallestGrowStep);
    capacity_ = ResizeKeys(static_cast<int64_t>(growStep_) + 1) ? growStep_ : 0;
    count_ = 0;
    modified_ = 0;
    ++changeCounter_;
}

void Tarray::ClearEntriesAndRecords() {
    Clear();
    // The next record is written to the first own slot again, so slot numbers noted earlier may
    // now belong to other records.
    if (usesPool_) poolCount_ = sharedCount_;
}

// Invalidates pointers into the own pool, as the block may move; slot numbers remain good.
bool Tarray::GrowPool() {
    if (!usesPool_) return false;
    const int growth = Growth(growStep_, OwnPoolCapacity());
    if (!ResizeBlock(pool_, static_cast<int64_t>(OwnPoolCapacity()) + growth + 1, recordSize_, 0)) return false;
    poolCapacity_ += growth;
    return true;
}

bool Tarray::Reserve(int entries) {
    if (!keys_) return false;
    if (entries > capacity_) {
        if (!ResizeKeys(static_cast<int64_t>(entries) + 1)) return false;
        capacity_ = entries;
    }
    if (usesPool_ && entries > OwnPoolCapacity()) {
        if (!ResizeBlock(pool_, static_cast<int64_t>(entries) + 1, recordSize_, 0)) return false;
        // Pool capacity counts shared slots as well: with 5 shared slots, room for 20 entries
        // makes it 25.
        poolCapacity_ = sharedCount_ + entries;
    }
    return true;
}

void Tarray::ReleaseSpareCapacity() {
    if (!keys_) return;
    // Keeps the one spare entry. When the resize is refused the capacity stays as it was, which
    // still matches the block.
    if (count_ < capacity_ && ResizeKeys(static_cast<int64_t>(count_) + 1)) capacity_ = count_;
    if (usesPool_ && poolCount_ < poolCapacity_ &&
        ResizeBlock(pool_, static_cast<int64_t>(OwnPoolCount()) + 1, recordSize_, 0))
        poolCapacity_ = poolCount_;
}

void Tarray::Lock() {
    if (!valid_) return;
    lock_.lock();
    // Stored only after the lock is taken, so just the holder writes it. Relaxed order is enough,
    // because a thread compares the value with its own id, which only that thread can have stored.
    lockOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lockDepth_.fetch_add(1, std::memory_order_relaxed);
}

void Tarray::Unlock() {
    if (!valid_) return;
    // Only the holder may leave: unlocking a lock held by another thread, or
    // one not held at all, would break the lock for every user.
    if (lockOwner_.load(std::memory_order_relaxed) != std::this_thread::get_id() ||
        lockDepth_.load(std::memory_order_relaxed) <= 0) {
        DebugPrintf("Tarray::Unlock without Lock\r\n");
        return;
    }
    // The owner is erased before the lock is released; done afterwards, it could wipe out the id
    // of a thread that had just taken the lock.
    if (lockDepth_.fetch_sub(1, std::memory_order_relaxed) == 1)
        lockOwner_.store(std::thread::id(), std::memory_order_relaxed);
    lock_.unlock();
}

// Does no range check: callers test the index first. The place just past the last entry is also
// asked for, as a source or target of moves.
char* Tarray::EntryAt(int index) const {
    return keys_ + static_cast<size_t>(index) * entrySize_;
}

const char* Tarray::RecordOf(const char* entry) const {
    if (!usesPool_) return entry + kKeyBytes;
    const int slot = static_cast<int>(Load32(entry + kKeyBytes));
    if (slot < sharedCount_) return shared_->records + static_cast<size_t>(slot) * recordSize_;
    return OwnSlot(slot);
}

// Valid only for slots at or above the shared count: with 5 shared slots and 20-byte records, slot
// 7 lies 40 bytes into the own pool.
char* Tarray::OwnSlot(int slot) const {
    return pool_ + static_cast<size_t>(slot - sharedCount_) * recordSize_;
}

char* Tarray::WritableRecordOf(char* entry) {
    if (!usesPool_) return entry + kKeyBytes;
    const int slot = static_cast<int>(Load32(entry + kKeyBytes));
    if (slot >= sharedCount_) return OwnSlot(slot);
    // Copy on write: the shared record moves into a fresh own slot.
    if (poolCount_ >= poolCapacity_ && !GrowPool()) return nullptr;
    // Taken after GrowPool, which may have moved the pool. The entry pointer stays good, because
    // entries lie in the key block.
    char* own = OwnSlot(poolCount_);
    std::memcpy(own, shared_->records + static_cast<size_t>(slot) * recordSize_, static_cast<size_t>(recordSize_));
    Store32(entry + kKeyBytes, static_cast<uint32_t>(poolCount_));
    ++poolCount_;
    return own;
}

// Records of size 0 succeed without touching the pointer, which may then be null; the key alone is
// stored.
int Tarray::StoreRecord(char* entry, const void* record) {
    if (recordSize_ <= 0) return 1;
    char* target = WritableRecordOf(entry);
    if (!target) return 0;
    std::memcpy(target, record, static_cast<size_t>(recordSize_));
    return 1;
}

int Tarray::Insert(int index, const void* record, uint64_t key) {
    // The block holds one entry more than the capacity, so growth waits until that one is used
    // too: at capacity 10, the twelfth entry triggers it.
    if (count_ - 1 >= capacity_) {
        const int growth = Growth(growStep_, capacity_);
        if (!ResizeKeys(static_cast<int64_t>(capacity_) + growth + 1)) return 0;
        capacity_ += growth;
    }
    // The pool grows before any entry moves, so a refusal leaves the entries
    // as they were.
    if (usesPool_ && poolCount_ >= poolCapacity_ && !GrowPool()) return 0;
    if (index < count_)
        std::memmove(EntryAt(index + 1), EntryAt(index), static_cast<size_t>(count_ - index) * entrySize_);
    char* entry = EntryAt(index);
    if (usesPool_) {
        std::memcpy(OwnSlot(poolCount_), record, static_cast<size_t>(recordSize_));
        Store32(entry + kKeyBytes, static_cast<uint32_t>(poolCount_));
        ++poolCount_;
    } else if (recordSize_ > 0) {
        std::memcpy(entry + kKeyBytes, record, static_cast<size_t>(recordSize_));
    }
    WriteKey(entry, key);
    int oldCount = count_++;
    Changed();
    // Compares with the count before the insert: 1 when entries had to move up, 2 when the new one
    // went to the end.
    return index < oldCount ? 1 : 2;
}

// Key storage for `entries` entries plus one byte.
bool Tarray::ResizeKeys(int64_t entries) {
    return ResizeBlock(keys_, entries, entrySize_, 1);
}

// The flag can be reset by its users, while the counter is not, so a reader can compare counter
// values to notice changes even after a reset.
void Tarray::Changed() {
    modified_ = 1;
    ++changeCounter_;
}
