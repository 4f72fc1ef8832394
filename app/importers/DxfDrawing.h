#pragma once
// A DXF drawing made for machining.  dxflib reads the file and calls the
// adapter's callbacks; `DXF_CClass` keeps, per layer, connected paths of
// straight vertices and circular arcs, circles as entities of their own
// (counted by radius: they become holes), block definitions with their
// insertions as placed copies, and the drawing units of the header.  Texts,
// dimensions, hatches and every other entity kind are dropped.
//
// The model stays in drawing units; the converters apply `UnitFactor`
// (inches per drawing unit).  After loading, `PrepareEntities` fills the end
// points and closed flags and joins touching open paths of one layer;
// `Measure` sets the extents that the converters take as the drawing's
// origin and size.

#include <dxflib/dl_creationadapter.h>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDXF_Spline;

// Where the preview draws: colours are Windows colour values (0x00BBGGRR).
class DxfCanvas {
public:
    virtual ~DxfCanvas() = default;
    virtual void SetColour(uint32_t colour) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
};

enum class DxfKind : int32_t { Vertex = 2, Arc = 3, Circle = 4 };

struct DxfPoint {
    double x = 0, y = 0, z = 0;
    bool operator==(const DxfPoint&) const = default;
};

// One primitive of a path.  A vertex is a point with the bulge of the
// segment that starts there; an arc runs from its start angle to its end
// angle (degrees, the polar angles of the path's start and end about the
// centre) counter-clockwise or clockwise; a circle is always a whole entity.
struct DxfPrimitive {
    DxfKind kind = DxfKind::Vertex;
    int32_t layer = -1;  // id in the layer table, -1 when the name is not there
    int32_t block = 0;   // the block being defined when it was made, 0 outside
    DxfPoint p;          // a vertex's point, an arc's or circle's centre
    double bulge = 0;
    double startAngle = 0, endAngle = 0, radius = 0;
    bool largeArc = false;
    bool ccw = true;
};

// Where an inserted copy of a block entity lies: rotated about the base
// point (degrees, counter-clockwise), then translated.  A plain entity has
// all of it 0.
struct DxfPlacement {
    DxfPoint translation;
    double rotation = 0;
    DxfPoint base;
    bool operator==(const DxfPlacement&) const = default;
};

// One connected path, one circle or one point.
struct DxfEntity {
    std::vector<DxfPrimitive> primitives;
    DxfPoint first, last;  // after placement; set by PrepareEntities
    bool closed = false;
    DxfPlacement placement;
    bool HasCircle() const;
};

struct DxfLayerRecord {
    std::string name;
    int32_t id = 0;
    int32_t primitiveCount = 0;
};

// A block insertion as the file gives it, expanded once the whole drawing
// is read: the block is rotated about its base point by the angle and moved
// to the insertion point, once per column and row of its array (spacings
// along the rotated axes; with a spacing of 0 the columns or rows fall on
// one place and count once).
struct DxfInsertion {
    std::string block;  // the block's name
    size_t before = 0;  // how many own entities of its list come before its copies
    DxfPoint at;
    double angle = 0;  // degrees
    int64_t columns = 1, rows = 1;
    double columnSpacing = 0, rowSpacing = 0;
    // The places the array puts the block at, each counted once.
    int64_t Copies() const;
};

// A block's own entities and its insertions of other blocks, in the order
// of the file.
struct DxfBlockRecord {
    DxfPoint base;
    std::vector<DxfEntity> entities;
    std::vector<DxfInsertion> insertions;
};

// A hole's key: the layer and the radius in millionths of a drawing unit.
struct DxfHoleKey {
    int32_t layer = 0;
    int64_t radius = 0;
    auto operator<=>(const DxfHoleKey&) const = default;
};
int64_t DxfRadiusKey(double radius);

struct DxfRadiusCount {
    double radius = 0;
    int32_t count = 0;
};

// What the dialog chose for a layer or a hole: its colour and, for
// countersinking, the sides (1 top, 2 bottom, 3 both).
struct DxfSelection {
    uint32_t colour = 0;
    int32_t sideMask = 0;
};
using DxfLayerTable = std::map<int32_t, DxfSelection>;
using DxfHoleTable = std::map<DxfHoleKey, DxfSelection>;

struct DxfExtents {
    double minX = 1e10, maxX = -1e10, minY = 1e10, maxY = -1e10;
    void Reset() { *this = DxfExtents{}; }
    void Add(double x, double y);
};

// The bounds a file cannot exceed.
constexpr int kDxfMaxSplinePoints = 1000000;
constexpr int kDxfMaxSplineDegree = 25;
constexpr int64_t kDxfMaxPrimitives = 10000000;
// The entities block insertions may place, and the block copies they may
// make, nested ones and arrays counted as they expand (a block of 40
// insertions of a block of 40 ... grows as a power); counted before any
// copy is made.
constexpr int64_t kDxfMaxInsertedEntities = 1000000;
constexpr double kDxfMaxCoordinate = 1e12;  // drawing units, angles in degrees
// dxflib hands over whatever a damaged field gives (an empty number field
// leaves its value unset), so every number of the file is checked: finite
// and far enough inside the double range (kDxfMaxCoordinate) that placing
// and scaling stay finite.
bool DxfUsable(double value);
bool DxfUsable(const DxfPoint& point);

class DXF_CClass : public DL_CreationAdapter {
public:
    DXF_CClass();
    ~DXF_CClass() override;

    // Inches per drawing unit: $INSUNITS (times the import scale), else
    // millimetres when $MEASUREMENT is 1, else inches.
    double UnitFactor() const;
    // End points, closed flags and the joining of touching open paths.
    bool PrepareEntities();
    // The extents of every primitive of model space, whatever its layer.
    void Measure();
    static DxfPoint TransformPoint(const DxfPoint& point, const DxfPlacement& placement);
    // The point at the start and at the end of a primitive's path, placed.
    static DxfPoint StartOf(const DxfPrimitive& primitive, const DxfPlacement& placement);
    static DxfPoint EndOf(const DxfPrimitive& primitive, const DxfPlacement& placement);
    static void Reverse(DxfEntity& entity);

    // The converters (see DxfGerberExport.cpp and DxfDrillExport.cpp).  A
    // circle whose hole key is in the drill or countersink table is a hole
    // and is never drawn.  True when a file was written.
    bool ExportGerber(const std::string& path, const DxfLayerTable& layers, const DxfHoleTable& drill,
                      const DxfHoleTable& countersink, bool millProgram, bool positive, bool info);
    // side 0: every selected hole; 1 and 2: only those with that side's bit.
    bool ExportExcellon(const std::string& path, const DxfHoleTable& holes, int side);
    bool ExportVectorProgram(const std::string& path, const DxfLayerTable& layers, const DxfHoleTable& drill,
                             const DxfHoleTable& countersink, bool millProgram);

    // Measures the drawing and draws it into a box of the given size,
    // coloured by the layers' roles (see DxfPreview.cpp).
    bool Draw(DxfCanvas& canvas, int width, int height, const DxfLayerTable& all, const DxfHoleTable& drill,
              const DxfHoleTable& countersink, const DxfLayerTable& mill, const DxfLayerTable& info,
              uint32_t defaultColour);

    // Completes the entity under construction and expands the insertions
    // (the reader's last step).
    void Finish();
    int32_t LayerIdOf(const std::string& name);

    // The model as the converters and the dialog read it.
    std::vector<DxfEntity> entities;  // model space
    std::vector<DxfLayerRecord> layers;
    std::vector<std::string> blockNames;
    std::map<int32_t, DxfBlockRecord> blocks;
    std::map<int64_t, DxfRadiusCount> holesByRadius;
    std::map<DxfHoleKey, DxfRadiusCount> holesByLayer;
    DxfExtents extents;
    int insUnits = 0;
    bool insUnitsSeen = false;
    int measurement = 0;
    bool measurementSeen = false;
    double importScale = 1.0;  // the dialog's scale factor
    bool useOrigin = false;    // converters keep the drawing's own origin
    double previewScale = 1.0;  // pixels per drawing unit of the last preview
    int scaledInserts = 0;      // insertions whose scale or mirror is not applied
    bool truncated = false;     // the primitive bound was reached
    // Not empty when the drawing is refused whole, and why (its insertions
    // expand beyond kDxfMaxInsertedEntities entities or block copies, or its
    // primitives beyond kDxfMaxPrimitives, or a block inserts itself); it
    // then holds no entities.
    std::string refusal;
    int unusableEntities = 0;   // left out: a number not finite or beyond kDxfMaxCoordinate
    // Left out: entities announcing more points or knots than they hold,
    // each with its reason ("SPLINE at line 12 announces ... but holds 4").
    std::vector<std::string> refusedEntities;

    // dxflib's callbacks.
    void addLayer(const DL_LayerData& data) override;
    void addBlock(const DL_BlockData& data) override;
    void endBlock() override;
    void addPoint(const DL_PointData& data) override;
    void addLine(const DL_LineData& data) override;
    void addArc(const DL_ArcData& data) override;
    void addCircle(const DL_CircleData& data) override;
    void addEllipse(const DL_EllipseData& data) override;
    void addPolyline(const DL_PolylineData& data) override;
    void addVertex(const DL_VertexData& data) override;
    void addSpline(const DL_SplineData& data) override;
    void addControlPoint(const DL_ControlPointData& data) override;
    void addKnot(const DL_KnotData& data) override;
    void addInsert(const DL_InsertData& data) override;
    void addSolid(const DL_SolidData& data) override;
    void endEntity() override;
    void setVariableInt(const std::string& key, int value, int code) override;
    void setVariableDouble(const std::string& key, double value, int code) override;

    // Used by the spline: a polyline of straight vertices.
    void BeginPolyline(int64_t vertexCount, bool closed);
    void PolylineVertex(const DxfPoint& point, double bulge);
    void ClosePendingPolyline();

private:
    void AppendVertex(const DxfPoint& point, bool check, double bulge);
    void CompleteEntity();
    DxfPrimitive Header(DxfKind kind);
    bool Room();
    void AddArcPath(const DxfPoint& centre, double radius, double pathStartDeg, double pathEndDeg, bool ccw);
    void AddBulgeArc(const DxfPoint& from, const DxfPoint& to, double bulge);
    void RegisterLayer(const std::string& name);
    void CountCircle(double radius, int32_t layer);
    void EvaluatePendingSpline();
    std::vector<DxfEntity>& Target();

    DxfEntity current_;
    DxfPoint lastPoint_;
    double lastBulge_ = 0;
    bool newPath_ = true;
    int64_t remaining_ = 0;
    int64_t vertexIndex_ = 0;
    bool polylineClosed_ = false;
    DxfPoint firstVertex_;
    double firstBulge_ = 0;
    int32_t openBlock_ = 0;
    int lastLayer_ = -1;  // index of the layer lookup cache, -1 none
    int64_t primitiveTotal_ = 0;
    // Counts what the insertions make and makes it, or refuses the drawing.
    void ExpandInsertions();
    std::vector<DxfInsertion> insertions_;  // those of model space
    std::unique_ptr<CDXF_Spline> spline_;
};

// Reads a DXF file (UTF-8 name); null when it cannot be opened.
std::unique_ptr<DXF_CClass> LoadDxfFile(const std::string& path);
// Reads DXF text (tests, fuzzing).
std::unique_ptr<DXF_CClass> LoadDxfText(const std::string& text);
