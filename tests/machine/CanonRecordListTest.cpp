#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/machine/CanonRecordList.h"

namespace {

// A record of the given code whose fields are the code's carried ones
// (CanonRecord.h), each with a value that names the record and the field.
CanonRecord Sample(int32_t code, int n) {
    CanonRecord r{};
    r.Code = code;
    auto value = [&](int field) { return n * 10.0 + field + 0.125; };
    switch (code) {
        case CANON_STRAIGHT_RAPID:
        case CANON_STRAIGHT_FEED:
        case CANON_SET_ORIGIN_OFFSETS:
            r.D0 = value(0), r.D1 = value(1), r.D2 = value(2);
            break;
        case CANON_ARC_FEED_LINE:
            r.D0 = value(0), r.D1 = value(1), r.D2 = value(2), r.D3 = value(3), r.D4 = value(4);
            break;
        case CANON_ARC_FEED:
        case CANON_ARC_FEED_ZX:
        case CANON_ARC_FEED_YZ:
            r.D0 = value(0), r.D1 = value(1), r.D2 = value(2), r.D3 = value(3), r.D4 = value(4), r.D5 = value(5);
            r.D6 = value(6), r.I0 = n % 2, r.I1 = n % 3 ? -1 : 1;
            break;
        case CANON_SET_VELOCITY:
            r.D0 = value(0), r.D1 = value(1);
            break;
        case CANON_CHANGE_TOOL:
        case CANON_SELECT_TOOL:
            r.I0 = n;
            break;
        case CANON_SET_MOTION_CONTROL_MODE:
            r.I0 = n % 3, r.D0 = value(0);
            break;
        case CANON_SPINDLE_STOP:
        case CANON_FLOOD_ON:
        case CANON_PROGRAM_END:
            break;
        case 99:  // not a code of ours: kept whole
            r.D0 = value(0), r.D3 = value(3), r.D6 = value(6), r.I0 = n, r.I1 = -n;
            break;
        default:
            r.D0 = value(0);
            break;
    }
    return r;
}

bool Same(const CanonRecord& a, const CanonRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const int32_t kCodes[] = {CANON_STRAIGHT_FEED,
                          CANON_SET_VELOCITY,
                          CANON_SET_ACCELERATION,
                          CANON_ARC_FEED,
                          CANON_STRAIGHT_RAPID,
                          CANON_ARC_FEED_LINE,
                          CANON_ARC_FEED_ZX,
                          CANON_SPINDLE_STOP,
                          CANON_CHANGE_TOOL,
                          CANON_ARC_FEED_YZ,
                          CANON_DWELL,
                          CANON_SET_MOTION_CONTROL_MODE,
                          99,
                          CANON_PROGRAM_END,
                          CANON_SET_PENETRATION_DEPTH};

// Records of every size, over many blocks: each reads back as appended,
// by index in any order, with zeros in the fields its code does not carry.
TEST(CanonRecordList, RecordsReadBackAsAppendedAcrossBlocks) {
    CanonRecordList list;
    std::vector<CanonRecord> appended;
    const int count = 200000;  // several MiB: blocks of every size
    for (int n = 0; n < count; ++n) {
        appended.push_back(Sample(kCodes[(n * 7 + n / 13) % std::size(kCodes)], n));
        ASSERT_EQ(list.Append(appended.back()), 1);
    }
    ASSERT_EQ(list.Count(), count);
    CanonRecord r;
    for (int n = 0; n < count; ++n) {
        ASSERT_EQ(list.GetAt(n, &r), 1);
        ASSERT_TRUE(Same(r, appended[n])) << "record " << n << " code " << appended[n].Code;
    }
    for (int n = count - 1; n >= 0; n -= 997) {
        ASSERT_EQ(list.GetAt(n, &r), 1);
        EXPECT_TRUE(Same(r, appended[n])) << "record " << n;
    }
    EXPECT_EQ(list.GetAt(-1, &r), 0);
    EXPECT_EQ(list.GetAt(count, &r), 0);
    // A feed costs 25 bytes and an arc 73: well below 72 bytes a record here.
    EXPECT_LT(list.StorageBytes(), int64_t{50} * count);
}

// SetAt replaces a record by one of its code; Truncate drops the tail and
// later records take its place, across block ends.
TEST(CanonRecordList, SetAtAndTruncate) {
    CanonRecordList list;
    std::vector<CanonRecord> kept;
    for (int n = 0; n < 50000; ++n) {
        kept.push_back(Sample(kCodes[n % std::size(kCodes)], n));
        list.Append(kept.back());
    }
    CanonRecord r;
    const CanonRecord mirrored = Sample(CANON_STRAIGHT_FEED, 777777);
    EXPECT_EQ(list.SetAt(0, mirrored), 1);  // record 0 is a feed
    list.GetAt(0, &r);
    EXPECT_TRUE(Same(r, mirrored));
    kept[0] = mirrored;
    EXPECT_EQ(list.SetAt(1, mirrored), 0) << "record 1 is a velocity record";
    EXPECT_EQ(list.SetAt(50000, mirrored), 0);
    EXPECT_EQ(list.SetAt(12, Sample(98, 1)), 0) << "a whole record of another code";

    for (int keep : {40000, 39999, 1234, 1, 0}) {
        list.Truncate(keep);
        kept.resize(static_cast<size_t>(keep));
        ASSERT_EQ(list.Count(), keep);
        for (int n = keep; n < keep + 30000; ++n) {
            kept.push_back(Sample(kCodes[(n * 5) % std::size(kCodes)], n + 1000000));
            list.Append(kept.back());
        }
        for (int n = 0; n < list.Count(); ++n) {
            ASSERT_EQ(list.GetAt(n, &r), 1);
            ASSERT_TRUE(Same(r, kept[n])) << "after keeping " << keep << ", record " << n;
        }
    }
}

}  // namespace
