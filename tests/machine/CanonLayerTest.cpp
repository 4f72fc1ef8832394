/*
 * Checks the path from interpreter calls to canonical records: the output that stores records and
 * tracks extents, the motion model that takes configuration messages, and the canon layer that
 * converts units and adds speeds. The canon layer tests call it directly and read back what was
 * recorded. Most clear the records first, because the session is already started up by then.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/machine/InterpreterSession.h"

namespace {

using mivra::test::InterpreterSession;

// Without a current array a call leaves no record and does not touch the extents, so the point (5,
// 5) sent before CanonBeginOutput must not appear in them later.
TEST(MachineOutput, RecordsOnlyWithACurrentArrayAndKeysRunInCallOrder) {
    MachineOutput output;
    output.ArmExtents();
    output.STRAIGHT_FEED(5, 5, 0);
    output.ARC_FEED(1, 1, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_TRUE(output.Extents().firstPoint);
    EXPECT_TRUE(output.Minimum().firstPoint);
    ASSERT_TRUE(output.CanonBeginOutput(0));
    output.SET_SPINDLE_SPEED(12000);
    output.START_SPINDLE_COUNTERCLOCKWISE(-12000);
    output.STRAIGHT_FEED(1, 2, 0);
    // A short arc about (0, 0) of radius 2: the extents cover its circle.
    output.ARC_FEED(0, 1, 2, 0, 0, 0, std::sqrt(2.0), std::sqrt(2.0), 0);
    // Taking the output ends the recording and hands the array to the caller, who deletes it
    // below.
    CanonRecordList* array = output.CanonTakeOutput();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(output.Current(), nullptr);
    ASSERT_EQ(array->Count(), 4);
    const int32_t codes[4] = {CANON_SET_SPINDLE_SPEED, CANON_SPINDLE_CCW, CANON_STRAIGHT_FEED, CANON_ARC_FEED};
    for (int i = 0; i < 4; ++i) {
        CanonRecord inOrder;
        ASSERT_EQ(array->GetAt(i, &inOrder), 1);
        EXPECT_EQ(inOrder.Code, codes[i]);
    }
    CanonRecord record;
    array->GetAt(1, &record);
    EXPECT_EQ(record.Code, CANON_SPINDLE_CCW);
    EXPECT_EQ(record.D0, -12000);
    EXPECT_EQ(output.Extents().minX, -2);
    EXPECT_EQ(output.Extents().maxX, 2);
    EXPECT_EQ(output.Extents().minY, -2);
    EXPECT_EQ(output.Extents().maxY, 2);
    // The minimum follows the points themselves and not the arc's circle: X 1 comes from the feed
    // to (1, 2) and Y 0 from the arc's start at (2, 0), where the extents reach -2.
    EXPECT_EQ(output.Minimum().minX, 1);
    EXPECT_EQ(output.Minimum().minY, 0);
    delete array;

    CanonRecordList other;
    MachineOutput::SET_PENETRATION_DEPTH(&other, 0.25);
    MachineOutput::SET_PENETRATION_DEPTH(nullptr, 0.25);
    ASSERT_EQ(other.Count(), 1);
    other.GetAt(0, &record);
    EXPECT_EQ(record.Code, CANON_SET_PENETRATION_DEPTH);
    EXPECT_EQ(record.D0, 0.25);
}

TEST(MotionModel, StartUpConfiguresLimitsAndStatus) {
    InterpreterSession session;
    Interpreter& interpreter = session.interpreter();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(interpreter.Canon().VelocityLimit(axis), 1.2);
        EXPECT_EQ(interpreter.Canon().AccelerationLimit(axis), 120.0);
        EXPECT_TRUE(interpreter.Model().AxisActive(axis));
    }
    const StatusRecord& status = interpreter.Model().Status();
    EXPECT_EQ(status.header.type, 1999);
    EXPECT_EQ(status.motion.trajectory.linearUnits, 1.0);
    EXPECT_EQ(status.motion.trajectory.angularUnits, 1.0);
    EXPECT_EQ(status.motion.trajectory.position[0], 0.0);
    EXPECT_EQ(status.motion.trajectory.axes, 3);
    EXPECT_TRUE(interpreter.Model().Enabled());
    EXPECT_EQ(status.motion.trajectory.maxVelocity, 6.0);

    // An axis index of 3 is ignored; a torn or repeated message too.
    MotionModel& model = interpreter.Model();
    // The message for axis 3 is still accepted, so the change count rises by one although no axis
    // takes the limit of 9.
    const int changes = model.ConfigurationChanges();
    MotionCommand command{};
    command.type = 39;
    command.axis = 3;
    command.values[0] = 9;
    model.Send(command);
    EXPECT_EQ(model.ConfigurationChanges(), changes + 1);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(model.AxisVelocityLimit(axis), 1.2);
    command.axis = 0;
    model.Handle(command);  // same counter: ignored
    EXPECT_EQ(model.AxisVelocityLimit(0), 1.2);
    // The counter is made new so that only the unequal sequence head and tail can cause the
    // message to be ignored.
    command.counter = 999;
    command.sequenceTail = static_cast<uint8_t>(command.sequenceHead + 1);
    model.Handle(command);  // torn: ignored
    EXPECT_EQ(model.AxisVelocityLimit(0), 1.2);
}

TEST(CanonLayer, FeedRatesInBothUnits) {
    InterpreterSession session;
    CanonLayer& canon = session.interpreter().Canon();
    session.ClearRecords();
    canon.SELECT_LENGTH_UNITS(1);
    canon.SET_FEED_RATE(12);
    EXPECT_NEAR(canon.FeedMillimetresPerSecond(), 5.08, 1e-12);
    canon.SELECT_LENGTH_UNITS(2);
    canon.SET_FEED_RATE(600);
    const auto records = session.Records(CANON_SET_FEED_RATE);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].D0, 0.2);
    EXPECT_DOUBLE_EQ(records[1].D0, 0.3937007874015748);
}

TEST(CanonLayer, RapidRecordsVelocityAccelerationAndEndInOrder) {
    InterpreterSession session;
    CanonLayer& canon = session.interpreter().Canon();
    session.ClearRecords();
    canon.SELECT_LENGTH_UNITS(1);
    // The speed along the path may exceed the axis limit of 1.2: Z needs 76.2 / 1.2 = 63.5 s, and
    // 95.04 mm of path in that time gives about 1.497.
    canon.STRAIGHT_RAPID(1, 2, 3);
    const auto records = session.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Code, CANON_SET_VELOCITY);
    EXPECT_EQ(records[1].Code, CANON_SET_ACCELERATION);
    EXPECT_EQ(records[2].Code, CANON_STRAIGHT_RAPID);
    // Z travels farthest: time = 76.2 / 1.2; path = 25.4 * sqrt(14).
    EXPECT_NEAR(records[0].D0, 1.2 * std::sqrt(14.0) / 3, 1e-12);
    EXPECT_NEAR(records[0].D1, 1.2 * std::sqrt(14.0) / 3, 1e-12);
    EXPECT_NEAR(records[1].D0, 120 * std::sqrt(14.0) / 3, 1e-9);
    EXPECT_NEAR(records[2].D0, 1, 1e-15);
    EXPECT_NEAR(records[2].D1, 2, 1e-15);
    EXPECT_NEAR(records[2].D2, 3, 1e-15);
    // The layer keeps its position in millimetres, while the records above hold the same point in
    // inches.
    EXPECT_NEAR(canon.CurrentX(), 25.4, 1e-12);
    EXPECT_NEAR(canon.CurrentY(), 50.8, 1e-12);
    EXPECT_NEAR(canon.CurrentZ(), 76.2, 1e-12);

    // A feed of zero length: both velocities are the feed, no acceleration.
    session.ClearRecords();
    canon.SET_FEED_RATE(60);
    // The target is the current position, so no travel time can be derived. The 60 inches per
    // minute are used as they are, 25.4 mm per second, above the axis limit.
    canon.STRAIGHT_FEED(1, 2, 3);
    const auto zero = session.Records();
    ASSERT_EQ(zero.size(), 3u);
    EXPECT_EQ(zero[1].Code, CANON_SET_VELOCITY);
    EXPECT_EQ(zero[1].D0, 25.4);
    EXPECT_EQ(zero[1].D1, 25.4);
    EXPECT_EQ(zero[2].Code, CANON_STRAIGHT_FEED);
}

TEST(CanonLayer, FullCircleAndSpindleSpeedChanges) {
    InterpreterSession session;
    CanonLayer& canon = session.interpreter().Canon();
    session.ClearRecords();
    canon.SET_FEED_RATE(60);
    // The end equals the start, which could also mean no arc at all; it must be recorded as a
    // large arc, with I0 = 1.
    canon.ARC_FEED(0, 0, 0.5, 0, 1, 0);  // from (0, 0) about (0.5, 0) back to (0, 0)
    auto arcs = session.Records(CANON_ARC_FEED);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].I0, 1);
    EXPECT_EQ(arcs[0].I1, 1);

    session.ClearRecords();
    canon.SET_SPINDLE_SPEED(1000);
    canon.START_SPINDLE_COUNTERCLOCKWISE();
    session.ClearRecords();
    // A new speed while the spindle turns gives two records: the speed, and then a start in the
    // same direction, with the negative sign for counter-clockwise.
    canon.SET_SPINDLE_SPEED(8000);
    const auto records = session.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Code, CANON_SET_SPINDLE_SPEED);
    EXPECT_EQ(records[0].D0, 8000);
    EXPECT_EQ(records[1].Code, CANON_SPINDLE_CCW);
    EXPECT_EQ(records[1].D0, -8000);
}

// An end at (1, 0) about (0.5, 0) is exactly 180 degrees from the start, the border between a
// small and a large arc. It must count as large whichever way it turns. Each direction gets a new
// session so that both start at (0, 0).
TEST(CanonLayer, HalfTurnsAreLargeInBothDirections) {
    for (int rotation : {1, -1}) {
        InterpreterSession session;
        CanonLayer& canon = session.interpreter().Canon();
        canon.SET_FEED_RATE(60);
        canon.ARC_FEED(1, 0, 0.5, 0, rotation, 0);
        const auto arcs = session.Records(CANON_ARC_FEED);
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_EQ(arcs[0].I0, 1) << rotation;
        EXPECT_EQ(arcs[0].I1, rotation);
    }
}

}  // namespace
