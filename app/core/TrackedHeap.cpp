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

// The live blocks are kept in shards by address, each under its own lock
// and on cache lines of its own, with the totals of its blocks: threads that
// allocate at once rarely meet, nor share a line, and the system allocator
// is called outside every lock.  A block being freed or
// resized leaves its shard first, so a second free of it, at the same time
// or later, finds it gone and is refused.
constexpr size_t kShards = 64;

struct alignas(64) Shard {
    std::mutex lock;
    // The live user pointers: a pointer is checked against them before its
    // header is read, so a stale or wild pointer is refused without touching
    // memory that is not ours.
    std::unordered_set<const void*> live;
    // The counted sizes and the number of the live blocks; written under the
    // lock, read without it for the totals.
    std::atomic<int64_t> bytes{0};
    std::atomic<int32_t> blocks{0};
};

Shard* Shards() {
    static auto* shards = new Shard[kShards];
    return shards;
}

Shard& ShardOf(const void* block) {
    const auto key = reinterpret_cast<uintptr_t>(block) >> 4;
    return Shards()[(key * 0x9E3779B97F4A7C15ull) >> 58];
}
static_assert(kShards == 64, "the shard index takes the top 6 bits");

std::atomic<int> injectedFailures{0};
std::atomic<int> allocationsUntilFailure{0};  // 0: off; n: the n-th allocation from now fails

BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

// Call with the block's shard locked.
bool IsLiveBlock(const Shard& shard, const void* block) {
    if (!shard.live.count(block)) return false;
    const BlockHeader* header = HeaderOf(block);
    return header->guard == kTrackedGuardWord && header->totalSize > 12 && header->raw == header;
}

// Takes a live block out of its shard and its totals: only one caller can,
// and the block is then the caller's to free or resize.
bool ClaimBlock(const void* block) {
    Shard& shard = ShardOf(block);
    std::lock_guard<std::mutex> hold(shard.lock);
    if (!IsLiveBlock(shard, block)) return false;
    shard.live.erase(block);
    shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) - HeaderOf(block)->totalSize,
                      std::memory_order_relaxed);
    shard.blocks.store(shard.blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return true;
}

// Puts a block with its header written into its shard and its totals.
void AddLiveBlock(const void* block) {
    Shard& shard = ShardOf(block);
    std::lock_guard<std::mutex> hold(shard.lock);
    shard.live.insert(block);
    shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) + HeaderOf(block)->totalSize,
                      std::memory_order_relaxed);
    shard.blocks.store(shard.blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

int64_t BytesInUse() {
    int64_t bytes = 0;
    for (size_t k = 0; k < kShards; ++k) bytes += Shards()[k].bytes.load(std::memory_order_relaxed);
    return bytes;
}

int32_t BlocksInUse() {
    int32_t blocks = 0;
    for (size_t k = 0; k < kShards; ++k) blocks += Shards()[k].blocks.load(std::memory_order_relaxed);
    return blocks;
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

void* Allocate(uint64_t requested) {
    if (requested + kTrackedOverhead > UINT32_MAX) return nullptr;
    if (RefuseForTesting()) return nullptr;
    void* raw = std::malloc(RawSize(requested));
    if (!raw) return nullptr;
    mivra::AdviseHugePages(raw, RawSize(requested));
    auto* header = static_cast<BlockHeader*>(raw);
    header->totalSize = static_cast<uint32_t>(requested + kTrackedOverhead);
    header->guard = kTrackedGuardWord;
    header->raw = raw;
    void* user = header + 1;
    AddLiveBlock(user);
    return user;
}

}  // namespace

void* TrackedAlloc(int size) {
    if (size < 0) return nullptr;
    return Allocate(static_cast<uint64_t>(size));
}

void* __farrealloc(void* block, int size) {
    if (!block) return TrackedAlloc(size);
    if (size < 0) return nullptr;
    if (!ClaimBlock(block)) {
        DebugPrintf("Memory allocation error: __farrealloc()\r\n");
        LoggedBeep(mivra::platform::kBeepOk);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    const uint64_t newTotal = static_cast<uint64_t>(size) + kTrackedOverhead;
    void* raw = nullptr;
    if (newTotal <= UINT32_MAX && !RefuseForTesting())
        raw = std::realloc(header->raw, RawSize(static_cast<uint64_t>(size)));
    if (!raw) {
        AddLiveBlock(block);
        DebugPrintf("Out of memory (__farrealloc(%i)==NULL), %i blocks %i MB\n", static_cast<int>(newTotal),
                    BlocksInUse(), static_cast<int>(BytesInUse() / 1048576) + 1);
        return nullptr;
    }
    mivra::AdviseHugePages(raw, RawSize(static_cast<uint64_t>(size)));
    auto* moved = static_cast<BlockHeader*>(raw);
    moved->totalSize = static_cast<uint32_t>(newTotal);
    moved->guard = kTrackedGuardWord;
    moved->raw = raw;
    void* user = moved + 1;
    AddLiveBlock(user);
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
    if (!ClaimBlock(block)) {
        DebugPrintf("Memory allocation error: __farfree_ex2()\r\n");
        LoggedBeep(mivra::platform::kBeepOk);
        return false;
    }
    BlockHeader* header = HeaderOf(block);
    header->totalSize = 0;
    header->guard = 0;
    void* raw = header->raw;
    header->raw = nullptr;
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
    Shard& shard = ShardOf(block);
    std::lock_guard<std::mutex> hold(shard.lock);
    if (!IsLiveBlock(shard, block)) return 0;
    return HeaderOf(block)->totalSize - 12u;
}

int TrackedBytesInUse() {
    return static_cast<int>(BytesInUse());
}

int64_t TrackedBytesInUse64() {
    return BytesInUse();
}

int TrackedBlocksInUse() {
    return BlocksInUse();
}

// Kept for the start-up and shut-down order; the locks always exist.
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
