#pragma once
// A metafile that records what reaches it: pens, brushes, strokes and
// polygons, so that tests read a print picture as a list of primitives.

#include <memory>
#include <vector>

#include "app/writers/LayerMetafile.h"

namespace mivra::test {

struct MetafileCall {
    enum Kind { Pen, Brush, Stroke, Polygon } kind;
    std::vector<MetafilePoint> points;  // a stroke: its move and line points
    uint32_t penColor = 0;
    int32_t penWidth = 0;
    uint32_t brushColor = 0;
};

class RecordingMetafile final : public MetafileSurface {
public:
    explicit RecordingMetafile(std::vector<MetafileCall>* calls) : calls_(calls) {}
    void SelectPen(uint32_t color, int32_t widthUnits) override {
        penColor_ = color;
        penWidth_ = widthUnits;
        Record(MetafileCall::Pen);
    }
    void SelectBrush(uint32_t color) override {
        brushColor_ = color;
        Record(MetafileCall::Brush);
    }
    void MoveTo(MetafilePoint point) override { Record(MetafileCall::Stroke).points.push_back(point); }
    void LineTo(MetafilePoint point) override {
        if (calls_->empty() || calls_->back().kind != MetafileCall::Stroke) Record(MetafileCall::Stroke);
        calls_->back().points.push_back(point);
    }
    void Polygon(const MetafilePoint* points, int count) override {
        Record(MetafileCall::Polygon).points.assign(points, points + count);
    }
    void Close() override {}

private:
    MetafileCall& Record(MetafileCall::Kind kind) {
        calls_->push_back({kind, {}, penColor_, penWidth_, brushColor_});
        return calls_->back();
    }
    std::vector<MetafileCall>* calls_;
    uint32_t penColor_ = 0;
    int32_t penWidth_ = 0;
    uint32_t brushColor_ = 0;
};

// Makes every metafile a recording one into `calls` for one test.
class RecordingMetafileScope {
public:
    RecordingMetafileScope() {
        SetMetafileFactory([this](const char*) { return std::make_unique<RecordingMetafile>(&calls); });
    }
    ~RecordingMetafileScope() {
        EndMetafile();
        TakeMetafile();
        MetafileState().Inverted = MetafileState().Mirrored = false;
        SetMetafileFactory(nullptr);
    }
    std::vector<MetafileCall> Of(MetafileCall::Kind kind) const {
        std::vector<MetafileCall> out;
        for (const MetafileCall& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    std::vector<MetafileCall> calls;
};

}  // namespace mivra::test
