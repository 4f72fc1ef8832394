#pragma once
// The objects of a Gerber layer, in blocks that never move (each object
// links to the next by pointer).  The reader reserves the first block for as
// many objects as the file's text can hold, so that a layer of a million
// objects is one block, asked for huge pages, instead of a hundred thousand
// small ones whose memory comes fresh from the system at every read; a
// layer beyond the reservation (a step-and-repeat, a macro) goes on in
// further blocks, each as large as all before.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/gerber/GerberObject.h"

class GerberObjectStore {
public:
    // Room for `count` objects in the first block; before the first Add.
    // A block the allocator refuses leaves the store to grow by blocks.
    void Reserve(int64_t count);
    // A copy of `values` at a place that stays until Clear.
    GerberObject& Add(const GerberObject& values);
    int64_t Size() const { return size_; }
    // Frees every block.
    void Clear();

private:
    // A new last block of `capacity` objects; false when refused.
    bool TryAddBlock(int64_t capacity);

    std::vector<std::unique_ptr<GerberObject[]>> blocks_;
    int64_t lastCapacity_ = 0;  // objects the last block holds
    int64_t lastUsed_ = 0;      // of them in use
    int64_t size_ = 0;
};
