// Blocks of Gerber objects: one reserved ahead, then each as large as all
// before, so that a layer's objects take few allocations and never move.

#include "app/gerber/GerberObjectStore.h"

#include <algorithm>
#include <new>

#include "app/core/HugePages.h"

namespace {

// The smallest block, and the largest made by growth (about 80 MB).
constexpr int64_t kFirstBlockObjects = 256;
constexpr int64_t kLargestGrownBlockObjects = int64_t{1} << 20;
// The most objects reserved ahead: a block of at most 1 GiB.
constexpr int64_t kMostReservedObjects = (int64_t{1} << 30) / int64_t{sizeof(GerberObject)};

}  // namespace

void GerberObjectStore::Reserve(int64_t count) {
    if (blocks_.empty() && count > kFirstBlockObjects) TryAddBlock(std::min(count, kMostReservedObjects));
}

bool GerberObjectStore::TryAddBlock(int64_t capacity) {
    // Left uninitialised: every object is written whole by Add, and pages
    // of a reservation that the layer never reaches are never touched.
    GerberObject* block = new (std::nothrow) GerberObject[static_cast<size_t>(capacity)];
    if (!block) return false;
    mivra::AdviseHugePages(block, static_cast<size_t>(capacity) * sizeof(GerberObject));
    blocks_.emplace_back(block);
    lastCapacity_ = capacity;
    lastUsed_ = 0;
    return true;
}

GerberObject& GerberObjectStore::Add(const GerberObject& values) {
    if (lastUsed_ == lastCapacity_ && !TryAddBlock(std::clamp(size_, kFirstBlockObjects, kLargestGrownBlockObjects)))
        throw std::bad_alloc();
    GerberObject& object = blocks_.back()[static_cast<size_t>(lastUsed_++)];
    object = values;
    ++size_;
    return object;
}

void GerberObjectStore::Clear() {
    blocks_.clear();
    lastCapacity_ = lastUsed_ = size_ = 0;
}
