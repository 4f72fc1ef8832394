#include "app/core/TrackedHeap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "app/core/DebugLog.h"
#include "app/core/HugePages.h"
#include "platform/Beep.h"

namespace {

// In-memory header in front of the user area.  The stored total keeps the
// counted size (requested + 44); 16 bytes keep the user area aligned.
struct BlockHeader {
    uint32_t totalSize;
    uint32_t guard;
    void* raw;
};
static_assert(sizeof(BlockHeader) == 16);

// The heap lock is always taken, also before start-up creates it and after
// shut-down deletes it: threads of tests and tools allocate without a
// start-up, and an uncontended lock costs next to nothing.  Re-entrant,
// because the error paths log, and logging allocates.
std::recursive_mutex heapLock;
using HeapGuard = std::lock_guard<std::recursive_mutex>;
int64_t bytesInUse = 0;
int32_t blocksInUse = 0;
std::atomic<int> injectedFailures{0};
std::atomic<int> allocationsUntilFailure{0};  // 0: off; n: the n-th allocation from now fails

// The set of live user pointers: a pointer is checked against it before its
// header is read, so a stale or wild pointer is refused without touching
// memory that is not ours.
std::unordered_set<const void*>& LiveBlocks() {
    static auto* live = new std::unordered_set<const void*>();
    return *live;
}

BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

bool IsLiveBlock(const void* block) {
    if (!LiveBlocks().count(block)) return false;
    const BlockHeader* header = HeaderOf(block);
    return header->guard == kTrackedGuardWord && header->totalSize > 12 && header->raw == header;
}

bool RefuseForTesting() {
    int left = injectedFailures.load(std::memory_order_relaxed);
    while (left > 0) {
        if (injectedFailures.compare_exchange_weak(left, left - 1)) return true;
    }
    int until = allocationsUntilFailure.load(std::memory_order_relaxed);
    while (until > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(until, until - 1)) return until == 1;
    }
    return false;
}

size_t RawSize(uint64_t requested) { return sizeof(BlockHeader) + requested + kTrackedSpareBytes; }

void* AllocLocked(uint64_t requested) {
    if (requested + kTrackedOverhead > UINT32_MAX) return nullptr;
    if (RefuseForTesting()) return nullptr;
    void* raw = std::malloc(RawSize(requested));
    if (!raw) return nullptr;
    mivra::AdviseHugePages(raw, RawSize(requested));
    auto* header = static_cast<BlockHeader*>(raw);
    header->totalSize = static_cast<uint32_t>(requested + kTrackedOverhead);
    header->guard = kTrackedGuardWord;
    header->raw = raw;
    bytesInUse += header->totalSize;
    blocksInUse += 1;
    void* user = header + 1;
    LiveBlocks().insert(user);
    return user;
}

}  // namespace

void* TrackedAlloc(int size) {
    if (size < 0) return nullptr;
    HeapGuard guard(heapLock);
    return AllocLocked(static_cast<uint64_t>(size));
}

void* __farrealloc(void* block, int size) {
    if (!block) return TrackedAlloc(size);
    if (size < 0) return nullptr;
    HeapGuard guard(heapLock);
    if (!IsLiveBlock(block)) {
        DebugPrintf("Memory allocation error: __farrealloc()\r\n");
        LoggedBeep(mivra::platform::kBeepOk);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    uint32_t oldTotal = header->totalSize;
    uint64_t newTotal = static_cast<uint64_t>(size) + kTrackedOverhead;
    void* raw = nullptr;
    if (newTotal <= UINT32_MAX && !RefuseForTesting()) raw = std::realloc(header->raw, RawSize(static_cast<uint64_t>(size)));
    if (raw) mivra::AdviseHugePages(raw, RawSize(static_cast<uint64_t>(size)));
    if (!raw) {
        DebugPrintf("Out of memory (__farrealloc(%i)==NULL), %i blocks %i MB\n", static_cast<int>(newTotal),
                    blocksInUse, static_cast<int>(bytesInUse / 1048576) + 1);
        return nullptr;
    }
    LiveBlocks().erase(block);
    auto* moved = static_cast<BlockHeader*>(raw);
    moved->totalSize = static_cast<uint32_t>(newTotal);
    moved->guard = kTrackedGuardWord;
    moved->raw = raw;
    bytesInUse += static_cast<int64_t>(newTotal) - static_cast<int64_t>(oldTotal);
    void* user = moved + 1;
    LiveBlocks().insert(user);
    return user;
}

void* TrackedReserve(void* block, unsigned needed) {
    if (!block) {
        uint64_t size = static_cast<uint64_t>(needed) + 128u;
        if (size > INT32_MAX) return nullptr;
        return TrackedAlloc(static_cast<int>(size));
    }
    unsigned usable = TrackedBlockSize(block);
    if (usable == 0) return nullptr;
    if (needed < usable) return block;
    uint64_t grown = static_cast<uint64_t>(needed) + needed / 4u + 128u;
    if (grown > INT32_MAX) return nullptr;
    return __farrealloc(block, static_cast<int>(grown));
}

bool __farfree_ex2(void* block) {
    if (!block) return true;
    HeapGuard guard(heapLock);
    if (!IsLiveBlock(block)) {
        DebugPrintf("Memory allocation error: __farfree_ex2()\r\n");
        LoggedBeep(mivra::platform::kBeepOk);
        return false;
    }
    BlockHeader* header = HeaderOf(block);
    bytesInUse -= header->totalSize;
    blocksInUse -= 1;
    header->totalSize = 0;
    header->guard = 0;
    void* raw = header->raw;
    header->raw = nullptr;
    LiveBlocks().erase(block);
    std::free(raw);
    return true;
}

void TrackedFreeRaw(void** owner) {
    if (!owner) return;
    __farfree_ex2(*owner);
    *owner = nullptr;
}

unsigned TrackedBlockSize(const void* block) {
    if (!block) return 0;
    HeapGuard guard(heapLock);
    if (!IsLiveBlock(block)) return 0;
    return HeaderOf(block)->totalSize - 12u;
}

int TrackedBytesInUse() {
    HeapGuard guard(heapLock);
    return static_cast<int>(bytesInUse);
}

int64_t TrackedBytesInUse64() {
    HeapGuard guard(heapLock);
    return bytesInUse;
}

int TrackedBlocksInUse() {
    HeapGuard guard(heapLock);
    return blocksInUse;
}

// Kept for the start-up and shut-down order; the lock itself always exists.
void InitHeapLock() {}
void DeleteHeapLock() {}

char* DupText(const char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    if (length > INT32_MAX - 5) return nullptr;
    auto* copy = static_cast<char*>(TrackedAlloc(static_cast<int>(length + 5)));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

void* DupBytes(const void* data, int count) {
    if (!data || count < 0 || count > INT32_MAX - 4) return nullptr;
    void* copy = TrackedAlloc(count + 4);
    if (copy && count > 0) std::memcpy(copy, data, static_cast<size_t>(count));
    return copy;
}

void WriteMemoryReport() {
    int64_t bytes = TrackedBytesInUse64();
    int blocks = TrackedBlocksInUse();
    DebugPrintf("\r\n%s Memory Report\r\n--------------------------------\r\nMEM.Allocated=%lli bytes\r\nMEM.Objects=%i\r\n",
                "Mivra", static_cast<long long>(bytes), blocks);
}

void SetTrackedHeapFailuresForTesting(int refusals) { injectedFailures.store(refusals); }

void SetTrackedHeapFailureAtForTesting(int allocation) { allocationsUntilFailure.store(allocation > 0 ? allocation : 0); }
