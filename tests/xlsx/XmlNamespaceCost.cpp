// Namespace bindings are shared down the tree: a leaf costs the same few
// allocations however many bindings are in force above it.  Counted with
// replaced global allocation functions, so this is a program of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "app/pnp/xlsx/Xml.h"

namespace {

std::atomic<size_t> allocationCount{0};

void* CountedAllocation(std::size_t size) {
    ++allocationCount;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// The root and 62 levels below it each declare 127 prefixes (the most an
// element may hold), 8,001 bindings in force at the innermost level, which
// holds leaves elements that resolve a prefix of the outermost level and
// one of their own parent.
std::string DeeplyDeclared(size_t leaves) {
    std::string document;
    for (int level = 0; level < 63; ++level) {
        document += "<p0:e";
        for (int prefix = 0; prefix < 127; ++prefix) {
            document += " xmlns:p" + std::to_string(prefix) + "='urn:level:" + std::to_string(level) + ":" +
                        std::to_string(prefix) + "'";
        }
        document += ">";
    }
    for (size_t i = 0; i < leaves; ++i) document += "<p5:leaf p126:a='1'/>";
    for (int level = 0; level < 63; ++level) document += "</p0:e>";
    return document;
}

// The allocations of parsing document, the tree's destruction included.
size_t AllocationsOfParse(const std::string& document, const std::function<void(const pnp_xlsx::Xml&)>& check) {
    const size_t before = allocationCount;
    {
        const pnp_xlsx::Xml xml(document);
        check(xml);
    }
    return allocationCount - before;
}

TEST(XmlNamespaceScope, LeavesCostNoCopyOfTheBindingsInForce) {
    const auto checkLeaves = [](size_t leaves) {
        return [leaves](const pnp_xlsx::Xml& xml) {
            ASSERT_EQ(xml.nodes.size(), 63 + leaves);
            const pnp_xlsx::Node& leaf = xml.nodes.back();
            EXPECT_EQ(leaf.namespaceUri, u"urn:level:62:5");
            ASSERT_EQ(leaf.attributes.size(), 1u);
            EXPECT_EQ(leaf.attributes[0].namespaceUri, u"urn:level:62:126");
            EXPECT_EQ(leaf.attributes[0].localName, u"a");
            EXPECT_EQ(xml.nodes[62].children.size(), leaves);
        };
    };
    // The check's own few allocations are counted alike on both sides.
    const std::string thousand = DeeplyDeclared(1000);
    const std::string threeThousand = DeeplyDeclared(3000);
    const size_t small = AllocationsOfParse(thousand, checkLeaves(1000));
    const size_t large = AllocationsOfParse(threeThousand, checkLeaves(3000));
    ASSERT_GT(large, small);
    const double perLeaf = static_cast<double>(large - small) / 2000.0;
    // A leaf allocates its namespace, its attribute and the like; a copy of
    // the bindings in force would be over 8,000 allocations per leaf.
    EXPECT_LT(perLeaf, 16.0) << "allocations per leaf";
    std::printf("allocations: %zu for 1,000 leaves, %zu for 3,000, %.2f per leaf\n", small, large, perLeaf);
    // The declarations themselves: a few allocations each.
    EXPECT_LT(small, 63u * 127u * 8u + 1000u * 16u);
}

}  // namespace
