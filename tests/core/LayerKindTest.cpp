#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/core/LayerKind.h"

namespace {

// The numbers stored project files, undo snapshots and the layer import's
// role slots carry: a renumbered kind would read old files wrongly.
TEST(LayerKind, EveryKindKeepsItsStoredNumber) {
    const struct {
        LayerKind kind;
        int32_t stored;
    } cases[] = {
        {LayerKind::kUnset, -1},         {LayerKind::kNone, 0},
        {LayerKind::kCopper, 2},         {LayerKind::kDrill, 3},
        {LayerKind::kGCode, 4},          {LayerKind::kMechanical, 5},
        {LayerKind::kRasterImage, 6},    {LayerKind::kPaste, 7},
        {LayerKind::kVectorText, 8},     {LayerKind::kTopRubOutRegions, 9},
        {LayerKind::kInfo1Top, 10},      {LayerKind::kInfo2Bottom, 11},
        {LayerKind::kInfo3Top, 12},      {LayerKind::kInfo4Bottom, 13},
        {LayerKind::kSilkTop, 14},       {LayerKind::kSilkBottom, 15},
        {LayerKind::kMaskTop, 16},       {LayerKind::kMaskBottom, 17},
        {LayerKind::kVCutTop, 18},       {LayerKind::kVCutBottom, 19},
        {LayerKind::kPickAndPlace, 20},  {LayerKind::kBottomRubOutRegions, 21},
        {LayerKind::kSpareImported, 22},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayerKindNumber(c.kind), c.stored);
        EXPECT_EQ(LayerKindOf(c.stored), c.kind) << c.stored;
    }
}

// Each named set against its members written out as numbers, over every
// stored number and a few beyond: a number outside every set is in none.
TEST(LayerKind, NamedSetsHoldExactlyTheirNumbers) {
    const struct {
        const char* name;
        bool (*test)(LayerKind);
        std::vector<int32_t> members;
    } sets[] = {
        {"imported", IsImportedLayerKind, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {"hole", IsHoleLayerKind, {9, 21}},
        {"top auxiliary", IsTopAuxiliaryKind, {9, 10, 12, 14, 16}},
        {"bottom auxiliary", IsBottomAuxiliaryKind, {11, 13, 15, 17, 21}},
        {"isolated", IsIsolatedKind, {2, 6}},
        {"outline", IsOutlineKind, {5, 6}},
    };
    for (const auto& set : sets)
        for (int32_t n = -2; n <= 24; ++n) {
            const bool member = std::find(set.members.begin(), set.members.end(), n) != set.members.end();
            EXPECT_EQ(set.test(LayerKindOf(n)), member) << set.name << " " << n;
        }
    for (int32_t n : {10001, 10002, 10003, INT32_MIN, INT32_MAX})
        for (const auto& set : sets) EXPECT_FALSE(set.test(LayerKindOf(n))) << set.name << " " << n;
}

}  // namespace
