#pragma once
// A Unix compress encoder for the tests, written from the format as the
// decoder reads it: after the header 0x1F 0x9D and the flags, LZW codes of 9
// bits and up, packed from the least significant bit; the reader's table
// gains one entry with every code but the first, and when it is full for the
// width, the width grows after the rest of the current group of `width`
// bytes.  In block mode code 256 clears the table (and is followed by the
// rest of its group).  Streams the reference program cannot make (a header
// width of 9, no block mode) come from here.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mivra::test {

struct CompressStream {
    int headerWidth = 16;        // bits 0 to 4 of the flags
    int maxWidth = 16;           // the width the codes may reach
    bool blockMode = true;       // bit 7
    size_t clearAfterBytes = 0;  // block mode: clear the table once after this many input bytes (0: never)
};

class CompressEncoder {
public:
    explicit CompressEncoder(const CompressStream& stream) : stream_(stream) {
        out_ = {0x1F, 0x9D, static_cast<uint8_t>(stream.headerWidth | (stream.blockMode ? 0x80 : 0))};
        groupStart_ = out_.size();
        Reset();
    }

    std::vector<uint8_t> Encode(const std::vector<uint8_t>& data) {
        if (data.empty()) return out_;
        uint32_t pending = data[0];
        for (size_t i = 1; i < data.size(); ++i) {
            const uint8_t byte = data[i];
            const auto known = table_.find(pending << 8 | byte);
            if (known != table_.end()) {
                pending = known->second;
                continue;
            }
            Emit(pending, true);
            if (nextFree_ <= (1u << stream_.maxWidth) - 1) table_[pending << 8 | byte] = nextFree_++;
            pending = byte;
            if (stream_.blockMode && stream_.clearAfterBytes == i) {
                Emit(pending, true);
                Emit(256, false);
                PadGroup();
                Reset();
                readerLast_ = 255;
                if (++i >= data.size()) return Finish();
                pending = data[i];
            }
        }
        Emit(pending, true);
        return Finish();
    }

private:
    void Reset() {
        table_.clear();
        width_ = 9;
        mask_ = 511;
        nextFree_ = stream_.blockMode ? 257 : 256;
        readerLast_ = stream_.blockMode ? 256 : 255;
    }

    // Writes a code as the reader reads it; `addsEntry`: the reader adds a
    // table entry after it (all codes but the first and the clear code).
    void Emit(uint32_t code, bool addsEntry) {
        Put(code);
        if (first_) {
            first_ = false;
            return;
        }
        if (!addsEntry) return;
        if (readerLast_ < mask_) ++readerLast_;
        if (readerLast_ >= mask_ && width_ < stream_.maxWidth) {
            PadGroup();
            ++width_;
            mask_ = mask_ * 2 + 1;
        }
    }

    void Put(uint32_t code) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width_;
        while (bitCount_ >= 8) {
            out_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
    }

    void FlushBits() {
        if (bitCount_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
        bits_ = 0;
        bitCount_ = 0;
    }

    // Fills the current group of `width` bytes.
    void PadGroup() {
        FlushBits();
        while ((out_.size() - groupStart_) % static_cast<size_t>(width_) != 0) out_.push_back(0);
        groupStart_ = out_.size();
    }

    std::vector<uint8_t> Finish() {
        FlushBits();
        return out_;
    }

    CompressStream stream_;
    std::vector<uint8_t> out_;
    std::unordered_map<uint32_t, uint32_t> table_;  // (code << 8 | byte) -> code
    uint64_t bits_ = 0;
    int bitCount_ = 0;
    size_t groupStart_ = 0;
    int width_ = 9;
    uint32_t mask_ = 511;
    uint32_t nextFree_ = 257;
    uint32_t readerLast_ = 256;
    bool first_ = true;
};

inline std::vector<uint8_t> EncodeUnixCompress(const std::vector<uint8_t>& data, const CompressStream& stream) {
    return CompressEncoder(stream).Encode(data);
}

}  // namespace mivra::test
