#pragma once
// A canvas that records what reaches it: every call with the state it was
// drawn in, so that tests read the drawing as a list of primitives.

#include <string>
#include <vector>

#include "app/geometry/CanvasService.h"

namespace mivra::test {

struct CanvasCall {
    enum Kind { PenColor, PenWidth, BrushColor, SetRop, Polyline, Polygon, FillRect, Ring, Text } kind;
    std::vector<CanvasPoint> points;
    std::string text;  // a text: its UTF-8 (its height in penWidth, its colour in penColor)
    int32_t angleTenths = 0;
    ColorWord penColor = 0;
    int32_t penWidth = 0;
    ColorWord brushColor = 0;
    CanvasRop rop = CanvasRop::Copy;
};

class RecordingCanvas final : public CanvasDevice {
public:
    void SetPenColor(ColorWord color) override {
        penColor_ = color;
        Record(CanvasCall::PenColor);
    }
    void SetPenWidth(int32_t width) override {
        penWidth_ = width;
        Record(CanvasCall::PenWidth);
    }
    void SetBrushColor(ColorWord color) override {
        brushColor_ = color;
        Record(CanvasCall::BrushColor);
    }
    void SetRop(CanvasRop rop) override {
        rop_ = rop;
        Record(CanvasCall::SetRop);
    }
    ColorWord PenColor() const override { return penColor_; }
    int32_t PenWidth() const override { return penWidth_; }
    ColorWord BrushColor() const override { return brushColor_; }
    CanvasRop Rop() const override { return rop_; }
    void Polyline(const CanvasPoint* points, int count) override {
        Record(CanvasCall::Polyline).points.assign(points, points + count);
    }
    void Polygon(const CanvasPoint* points, int count) override {
        Record(CanvasCall::Polygon).points.assign(points, points + count);
    }
    void FillRect(const TRect& r) override {
        Record(CanvasCall::FillRect).points = {{r.left, r.top}, {r.right, r.bottom}};
    }
    // The centre, then (outer width, inner width) to the nearest pixel.
    void Ring(CanvasPoint centre, double outerWidth, double innerWidth) override {
        Record(CanvasCall::Ring).points = {centre, {WholePenWidth(outerWidth), WholePenWidth(innerWidth)}};
    }
    TRect ClipBox() const override { return clip; }
    // Texts are 10 pixels wide a character and as high as asked.
    void Text(int32_t x, int32_t y, const std::string& utf8, int32_t heightPixels, int32_t angleTenths,
              ColorWord color) override {
        CanvasCall& call = Record(CanvasCall::Text);
        call.points = {{x, y}};
        call.text = utf8;
        call.penWidth = heightPixels;
        call.penColor = color;
        call.angleTenths = angleTenths;
    }
    int32_t TextWidth(const std::string& utf8, int32_t) const override { return 10 * static_cast<int32_t>(utf8.size()); }
    int32_t TextHeight(int32_t heightPixels) const override { return heightPixels; }

    // The drawing calls (polylines, polygons, rectangles) only.
    std::vector<CanvasCall> Drawn(CanvasCall::Kind kind) const {
        std::vector<CanvasCall> out;
        for (const CanvasCall& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    int Count(CanvasCall::Kind kind) const { return static_cast<int>(Drawn(kind).size()); }

    std::vector<CanvasCall> calls;
    TRect clip{0, 0, 1000, 1000};

private:
    CanvasCall& Record(CanvasCall::Kind kind) {
        calls.push_back({kind, {}, {}, 0, penColor_, penWidth_, brushColor_, rop_});
        return calls.back();
    }
    ColorWord penColor_ = 0;
    int32_t penWidth_ = 0;
    ColorWord brushColor_ = 0xFFFFFF;
    CanvasRop rop_ = CanvasRop::Copy;
};

// Installs a recording canvas as the board canvas for one test and starts a
// drawing pass on it.
class CanvasFixtureState {
public:
    CanvasFixtureState() {
        saved_ = BoardCanvas;
        BoardCanvas = &canvas;
        ScreenRotation = 0;
        ScreenRotationHeight = ScreenRotationWidth = 0;
        CanvasMergeMode = 0;
        BeginCanvasDrawing();
        canvas.calls.clear();
    }
    ~CanvasFixtureState() {
        BoardCanvas = saved_;
        ScreenRotation = 0;
        CanvasMergeMode = 0;
    }
    RecordingCanvas canvas;

private:
    CanvasDevice* saved_;
};

}  // namespace mivra::test
