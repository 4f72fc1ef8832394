#pragma once
// A clean writer memory for each test, and a layer whose output transform
// is simple: 1,000 dots to the inch, X as it stands, Y flipped about 2 inches.

#include <gtest/gtest.h>

#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/WriterGlobals.h"

namespace mivra::test {

class WriterTest : public testing::Test {
public:
    WriterTest() : layer(0, nullptr, nullptr, nullptr, "board.gbr", nullptr, 0, 0, 0, 0) {
        ResetWriterGlobals();
        ResetToolStores();
        ClearGcodeBuffer();
        layer.Resolution = 1000;
        layer.LayerHeight = 2;
    }
    ~WriterTest() override {
        ClearGcodeBuffer();
        ResetWriterGlobals();
        ResetToolStores();
    }

    // What was written since the last call.
    static std::string Written() {
        std::string text = GcodeBuffer.text ? std::string(GcodeBuffer.text, size_t(GcodeBuffer.length)) : "";
        ClearGcodeBuffer();
        return text;
    }

    // Layer dots of a machine point in inches.
    static double Dx(double inches) { return inches * 1000; }
    static double Dy(double inches) { return (2 - inches) * 1000; }

    GCodeWriterState& state = WriterGlobals.State;
    GCodeFormat& format = WriterGlobals.Format;
    GCodeOutputSettings& output = WriterGlobals.Output;
    CNCVector layer;
};

}  // namespace mivra::test
