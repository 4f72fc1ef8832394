#pragma once
// The registration pins and thumbtacks drawn over the board view: a list of
// tack records in units of 0.0001 inch in board coordinates (Y up from the
// desk's usable bottom, as programs count), the add rule of the markers,
// and the XOR shapes of the marks, all without widgets.  Markers.h keeps
// the list's file and drill program.

#include <cstdint>
#include <vector>

// What a marker marks.  The marker file stores the type as these numbers.
enum class MarkerKind : int32_t { kRegistrationPin = 0, kThumbtack = 1 };

// The kind of a stored type number; a type past the two is a thumbtack, as
// the dialog names it.
constexpr MarkerKind MarkerKindOf(int32_t type) {
    return type == 0 ? MarkerKind::kRegistrationPin : MarkerKind::kThumbtack;
}
constexpr int32_t MarkerKindNumber(MarkerKind kind) {
    return static_cast<int32_t>(kind);
}

struct TackRecord {
    int32_t x = 0, y = 0;  // 0.0001 inch; board coordinates, Y up
    int32_t colour = 0;    // Windows colour value
    MarkerKind kind = MarkerKind::kThumbtack;
    int32_t visible = 1;
    int32_t size = 0;       // the cross's half-length, 0.0001 inch
};

enum class TackAddResult { Added, Replaced, Unchanged };

constexpr int32_t kThumbtackColour = 0xFFFF;  // yellow

class TackList {
public:
    // A marker at the same X and Y of another kind or colour is replaced;
    // an identical one there adds nothing.
    TackAddResult Add(const TackRecord& tack);
    const std::vector<TackRecord>& Records() const { return records_; }
    std::vector<TackRecord>& Mutable() { return records_; }
    void Clear() { records_.clear(); }
    bool Empty() const { return records_.empty(); }

private:
    std::vector<TackRecord> records_;
};

// The program's one tack list.
TackList& Tacks();

// A thumbtack at a machine position in steps (resolution in steps per inch).
TackRecord MakeThumbtack(int32_t stepsX, int32_t stepsY, double resolution);
// The step counts of a board point (inches, Y up).
void BoardPointToTackSteps(double boardX, double boardY, double resolution, int32_t& stepsX, int32_t& stepsY);

// One line of a tack mark in canvas pixels.
struct TackLine {
    int x0, y0, x1, y1;
    int32_t colour;
    bool dashed;
};

// Where a tack point (0.0001 inch) lies on the canvas; supplied by the view.
struct TackCanvasMapping {
    double pixelsPerInch = 100;  // resolution x zoom
    double deskHeightIn = 0;
    // Board inches (Y up from the desk's bottom) to canvas pixels.
    void (*toCanvas)(const void* context, double x, double y, int& px, int& py) = nullptr;
    const void* context = nullptr;
};

// The lines of every visible tack: a thumbtack is a "+" reaching its size to
// both sides; a pin a dashed line up to the desk's top edge and a cross of a
// fifth of its size there.  A cross 64 pixels wide or more is dashed.
std::vector<TackLine> TackMarkLines(const std::vector<TackRecord>& tacks, const TackCanvasMapping& mapping);
