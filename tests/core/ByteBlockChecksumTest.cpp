/*
 * Checks the byte-block checksum against fixed sums, then against text with one bit flipped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/ByteBlockChecksum.h"

namespace {

// The sums fit each byte b adding (255 - b) * 256 + b, modulo 2^32: 'a' gives 40545, 'b' 40290,
// 'c' 40035, together 120870.
TEST(ByteBlockChecksum, KnownBlocks) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t sum;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x00}, 0xFF00},
        {{0xFF}, 255},
        {{'a', 'b', 'c'}, 120870},
        {std::vector<uint8_t>(0x20000, 0x00), 0xFE000000u},  // 0x1FE000000 wrapped
    };
    for (const Case& c : cases) EXPECT_EQ(ByteBlockChecksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes.size();
}

TEST(ByteBlockChecksum, NoticesOneChangedByte) {
    std::string text = "G04 checksum*\nX100Y200D01*\n";
    uint32_t before = ByteBlockChecksum(text.data(), text.size());
    text[5] ^= 0x01;
    EXPECT_NE(ByteBlockChecksum(text.data(), text.size()), before);
}

}  // namespace
