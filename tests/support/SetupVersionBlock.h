#pragma once
// What Mivra reads from a set-up program's version block before it runs
// it, checked against the values a test expects.

#include <gtest/gtest.h>

#include <string>

#include "platform/VersionBlock.h"

namespace mivra::test {

inline void ExpectSetupVersionBlock(const std::string& program, const std::string& version,
                                    const std::string& product, const std::string& description) {
    const platform::VersionBlock block = platform::ReadVersionBlock(program);
    ASSERT_EQ(block.status, platform::VersionBlockStatus::Ok) << program;
    EXPECT_EQ(platform::VersionBlockValue(block.text, "FileVersion"), version);
    EXPECT_EQ(platform::VersionBlockValue(block.text, "ProductName"), product);
    EXPECT_EQ(platform::VersionBlockValue(block.text, "FileDescription"), description);
    EXPECT_EQ(platform::VersionBlockValue(block.text, "BridgeTimestampPolicy"), "1");
}

}  // namespace mivra::test
