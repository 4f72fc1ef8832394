/*
 * Stores canonical records compactly: a tag byte followed by just the fields its code uses, packed
 * one after another in a chain of growing blocks. Since records differ in length, an index
 * remembers the place of every sixteenth one, and a lookup walks on from the nearest mark before
 * it. Appending writes at the end place, and truncating only moves that place back, so blocks are
 * kept for reuse. The reading and writing methods do not take the list's lock themselves; callers
 * sharing a list between threads hold it through Lock and Unlock.
 */
#include "app/machine/CanonRecordList.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "app/core/DebugLog.h"
#include "app/core/HugePages.h"
#include "app/core/TrackedHeap.h"

namespace {

// The fields a record keeps, by bit: D0..D6 are bits 0..6, I0 bit 7, I1 bit 8.
constexpr uint16_t kI0 = 1u << 7, kI1 = 1u << 8;
// All seven doubles and both integers: with the tag that makes 1 + 56 + 8 = 65 bytes, against 73
// for a record stored whole.
constexpr uint16_t kWholeArc = 0x7F | kI0 | kI1;
constexpr int kFirstCode = 100;
// Stored as a whole (code included): codes without an entry here.
constexpr uint8_t kWholeTag = 255;
// Marks that the records go on at the start of the next block.
constexpr uint8_t kNextBlockTag = 254;
// A mask of 0 cannot serve as this marker, since it is the valid mask of a code without fields,
// such as a spindle stop.
constexpr uint16_t kNotACode = 0xFFFF;

// One slot for each code from 100 to 128. Slots 112, 115, 121 and 125 keep the marker, so records
// with those codes are stored whole. A new code above 128 is also stored whole until the array is
// enlarged and the code entered here; a field missing from a mask reads back as zero.
constexpr std::array<uint16_t, 29> kFieldsByCode = [] {
    std::array<uint16_t, 29> fields{};
    fields.fill(kNotACode);
    auto set = [&](int code, uint16_t mask) { fields[code - kFirstCode] = mask; };
    set(CANON_STRAIGHT_RAPID, 0x7);
    set(CANON_STRAIGHT_FEED, 0x7);
    set(CANON_ARC_FEED_LINE, 0x1F);
    set(CANON_ARC_FEED, kWholeArc);
    set(CANON_DWELL, 0x1);
    set(CANON_SPINDLE_CW, 0x1);
    set(CANON_SPINDLE_CCW, 0x1);
    set(CANON_SPINDLE_STOP, 0);
    set(CANON_CHANGE_TOOL, kI0);
    set(CANON_SELECT_TOOL, kI0);
    set(CANON_FLOOD_OFF, 0);
    set(CANON_FLOOD_ON, 0);
    set(CANON_MIST_OFF, 0);
    set(CANON_MIST_ON, 0);
    set(CANON_PROGRAM_STOP, 0);
    set(CANON_PROGRAM_END, 0);
    set(CANON_SET_VELOCITY, 0x3);
    set(CANON_SET_ACCELERATION, 0x1);
    set(CANON_SET_ORIGIN_OFFSETS, 0x7);
    set(CANON_SET_FEED_RATE, 0x1);
    set(CANON_SET_MOTION_CONTROL_MODE, 0x1 | kI0);
    set(CANON_SET_SPINDLE_SPEED, 0x1);
    set(CANON_SET_PENETRATION_DEPTH, 0x1);
    set(CANON_ARC_FEED_ZX, kWholeArc);
    set(CANON_ARC_FEED_YZ, kWholeArc);
    return fields;
}();

// D0..D6 lie one after the other from the record's start.
static_assert(offsetof(CanonRecord, D0) == 0 && offsetof(CanonRecord, D6) == 48);

constexpr int kWholeSize = 1 + static_cast<int>(sizeof(CanonRecord));
// A lookup steps over at most 15 records, at the cost of one index entry for every 16.
constexpr int kRecordsPerMark = 16;
constexpr int kFirstBlockBytes = 1024;
// Blocks from 2 MiB on ask for huge pages: a long program's records then
// cost one page fault per 2 MiB instead of one per 4 KiB.
constexpr size_t kHugePageBytes = size_t{2} << 20;
// Doubling from 1024 bytes reaches this size with the fourteenth block; later blocks stay at it.
constexpr int kLargestBlockBytes = 8 << 20;

// The tag is the code's distance from 100, so an arc of code 103 gets tag 3. Codes outside the
// table or without a mask share the tag for whole records.
uint8_t TagOf(int32_t code) {
    const int slot = code - kFirstCode;
    if (slot < 0 || slot >= static_cast<int>(kFieldsByCode.size()) || kFieldsByCode[slot] == kNotACode)
        return kWholeTag;
    return static_cast<uint8_t>(slot);
}

constexpr int FieldsSize(uint16_t mask) {
    int size = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (1u << bit)) size += 8;
    if (mask & kI0) size += 4;
    if (mask & kI1) size += 4;
    return size;
}

// Bytes per record by tag, the tag included: a straight move takes 1 + 3 x 8 = 25. The walk
// through a block relies on these sizes matching what Encode writes.
constexpr std::array<uint8_t, 256> kSizeByTag = [] {
    std::array<uint8_t, 256> sizes{};
    for (size_t tag = 0; tag < kFieldsByCode.size(); ++tag)
        if (kFieldsByCode[tag] != kNotACode) sizes[tag] = static_cast<uint8_t>(1 + FieldsSize(kFieldsByCode[tag]));
    sizes[kWholeTag] = kWholeSize;
    return sizes;
}();

// Writes the record's bytes at `at` (SizeOfTag(tag) bytes).
void Encode(const CanonRecord& record, uint8_t tag, char* at) {
    *at++ = static_cast<char>(tag);
    if (tag == kWholeTag) {
        std::memcpy(at, &record, sizeof record);
        return;
    }
    const uint16_t mask = kFieldsByCode[tag];
    const char* values = reinterpret_cast<const char*>(&record);
    for (int bit = 0; bit < 7; ++bit) {
        if (!(mask & (1u << bit))) continue;
        // Copied bytewise because packed fields have no alignment. The offset 8 x bit holds only
        // while D0 to D6 open the record without gaps, which the assertion above checks.
        std::memcpy(at, values + 8 * bit, 8);
        at += 8;
    }
    if (mask & kI0) std::memcpy(at, &record.I0, 4), at += 4;
    if (mask & kI1) std::memcpy(at, &record.I1, 4);
}

void Decode(const char* at, CanonRecord* record) {
    const auto tag = static_cast<uint8_t>(*at++);
    if (tag == kWholeTag) {
        std::memcpy(record, at, sizeof *record);
        return;
    }
    *record = CanonRecord{};
    // The code is not stored separately for packed records; it comes back from the tag, just as
    // TagOf derived it.
    record->Code = kFirstCode + tag;
    const uint16_t mask = kFieldsByCode[tag];
    char* values = reinterpret_cast<char*>(record);
    for (int bit = 0; bit < 7; ++bit) {
        if (!(mask & (1u << bit))) continue;
        std::memcpy(values + 8 * bit, at, 8);
        at += 8;
    }
    if (mask & kI0) std::memcpy(&record->I0, at, 4), at += 4;
    if (mask & kI1) std::memcpy(&record->I1, at, 4);
}

}  // namespace

CanonRecordList::CanonRecordList() = default;

CanonRecordList::~CanonRecordList() {
    {
        // Waits for another thread that still holds the lock. The mutex is recursive, so an owner
        // deleting the list under its own lock gets through.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (int i = 0; i < blockCount_; ++i) TrackedFree(&blocks_[i]);
        TrackedFree(&blocks_);
        TrackedFree(&blockSizes_);
        TrackedFree(&index_);
    }
    // An owner that deletes the list while holding its lock releases it
    // here: a mutex must not be destroyed while held.
    if (lockOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // One unlock for each level still held, after the guard above has given back its own.
        for (int depth = lockDepth_.exchange(0); depth > 0; --depth) lock_.unlock();
    }
}

// The index must lie below the record count, as nothing is checked here. For record 37 it starts
// at mark 2, which is record 32, and steps over 5 records.
CanonRecordList::Place CanonRecordList::PlaceOf(int index) const {
    Place place = index_[index / kRecordsPerMark];
    for (int skip = index % kRecordsPerMark; skip > 0; --skip) {
        place.offset += kSizeByTag[static_cast<uint8_t>(blocks_[place.block][place.offset])];
        // A block ends in one of two ways: filled to its last byte, with no room for a marker, or
        // with the marker tag after its last record. The size test comes first so that no byte
        // past the block is read.
        if (place.offset >= blockSizes_[place.block] ||
            static_cast<uint8_t>(blocks_[place.block][place.offset]) == kNextBlockTag)
            place = Place{place.block + 1, 0};
    }
    return place;
}

int CanonRecordList::GetAt(int index, CanonRecord* record) const {
    if (index < 0 || index >= count_ || !record) return 0;
    const Place place = PlaceOf(index);
    Decode(blocks_[place.block] + place.offset, record);
    return 1;
}

// Moves the end to the start of the next block, which is allocated if none is left over. On
// failure the end stays put and the list still holds what it held.
bool CanonRecordList::StartBlock(int bytes) {
    const int next = end_.block + 1;
    // A block left from before a truncation is used again (every block
    // holds the largest record).
    if (next >= blockCount_) {
        if (blockCount_ == blockCapacity_) {
            const int capacity = std::max(8, blockCapacity_ * 2);
            void* grownBlocks = __farrealloc(blocks_, capacity * static_cast<int>(sizeof(char*)));
            if (!grownBlocks) return false;
            // Stored at once, since the old array may have moved. The capacity is raised only
            // after both arrays have grown, so if the second one fails, a later call simply grows
            // both again.
            blocks_ = static_cast<char**>(grownBlocks);
            void* grownSizes = __farrealloc(blockSizes_, capacity * static_cast<int>(sizeof(int32_t)));
            if (!grownSizes) return false;
            blockSizes_ = static_cast<int32_t*>(grownSizes);
            blockCapacity_ = capacity;
        }
        // Blocks double up to 8 MiB: a list of a few records stays small,
        // and of a long one's last block only the pages written are used.
        const int size =
            std::max(bytes, blockCount_ == 0 ? kFirstBlockBytes
                                             : std::min(kLargestBlockBytes, blockSizes_[blockCount_ - 1] * 2));
        char* block = static_cast<char*>(TrackedAlloc(size));
        if (!block) return false;
        mivra::AdviseHugePages(block, static_cast<size_t>(size), kHugePageBytes);
        blocks_[blockCount_] = block;
        blockSizes_[blockCount_] = size;
        ++blockCount_;
    }
    // Written only once the next block exists, so that a failed allocation leaves no marker
    // pointing nowhere. A completely full block gets none.
    if (end_.block >= 0 && end_.offset < blockSizes_[end_.block])
        blocks_[end_.block][end_.offset] = static_cast<char>(kNextBlockTag);
    end_ = Place{next, 0};
    return true;
}

bool CanonRecordList::GrowIndex() {
    // Capacity goes 64, 96, 144 and so on; the first 64 marks serve 1024 records.
    const int capacity = std::max(64, indexCapacity_ + indexCapacity_ / 2);
    void* grown = __farrealloc(index_, capacity * static_cast<int>(sizeof(Place)));
    if (!grown) return false;
    index_ = static_cast<Place*>(grown);
    indexCapacity_ = capacity;
    return true;
}

int CanonRecordList::Append(const CanonRecord& record) {
    const uint8_t tag = TagOf(record.Code);
    const int size = kSizeByTag[tag];
    // Index and block space are both secured before anything is written, so a return of 0 leaves
    // the records and the count as they were.
    if (count_ % kRecordsPerMark == 0 && count_ / kRecordsPerMark >= indexCapacity_ && !GrowIndex()) return 0;
    if ((end_.block < 0 || blockSizes_[end_.block] - end_.offset < size) && !StartBlock(size)) return 0;
    Encode(record, tag, blocks_[end_.block] + end_.offset);
    // Set after a possible change of block, so that the mark names the block the record really
    // lies in. Marks left over from before a truncation are overwritten here.
    if (count_ % kRecordsPerMark == 0) index_[count_ / kRecordsPerMark] = end_;
    end_.offset += size;
    ++count_;
    return 1;
}

int CanonRecordList::SetAt(int index, const CanonRecord& record) {
    if (index < 0 || index >= count_) return 0;
    const Place place = PlaceOf(index);
    char* at = blocks_[place.block] + place.offset;
    const uint8_t tag = TagOf(record.Code);
    // A record can be replaced only by one with the same tag: another size would overrun the
    // following record or leave a gap in the walk.
    if (static_cast<uint8_t>(*at) != tag) return 0;
    if (tag == kWholeTag) {
        // Different codes share the tag for whole records, so here the stored code itself has to
        // be compared.
        CanonRecord stored;
        Decode(at, &stored);
        if (stored.Code != record.Code) return 0;
    }
    Encode(record, tag, at);
    return 1;
}

// Negative counts empty the list, and a count at or above the present one changes nothing. Memory
// is not given back, so StorageBytes stays the same.
void CanonRecordList::Truncate(int count) {
    if (count < 0) count = 0;
    if (count >= count_) return;
    // The next record goes where the first one dropped began; the mark that
    // sent the records before it into that block stays valid.
    end_ = count == 0 ? Place{-1, 0} : PlaceOf(count);
    count_ = count;
}

// Counts the index and the blocks at their full allocated size, not the bytes in use; the two
// small arrays describing the blocks are left out.
int64_t CanonRecordList::StorageBytes() const {
    int64_t bytes = static_cast<int64_t>(indexCapacity_) * static_cast<int64_t>(sizeof(Place));
    for (int i = 0; i < blockCount_; ++i) bytes += blockSizes_[i];
    return bytes;
}

void CanonRecordList::Lock() {
    lock_.lock();
    // Written only while the mutex is held. Relaxed order is enough, because a thread can find its
    // own id here only if it stored it itself.
    lockOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lockDepth_.fetch_add(1, std::memory_order_relaxed);
}

void CanonRecordList::Unlock() {
    // Unlocking a mutex the calling thread does not own is undefined behaviour, so such a call is
    // logged and ignored.
    if (lockOwner_.load(std::memory_order_relaxed) != std::this_thread::get_id() ||
        lockDepth_.load(std::memory_order_relaxed) <= 0) {
        DebugPrintf("CanonRecordList::Unlock without Lock\r\n");
        return;
    }
    // The owner is cleared at the outermost level and before the mutex is released; afterwards it
    // could wipe out the id of the next holder.
    if (lockDepth_.fetch_sub(1, std::memory_order_relaxed) == 1)
        lockOwner_.store(std::thread::id(), std::memory_order_relaxed);
    lock_.unlock();
}
