#pragma once
// One Gerber layer (RS-274X, or RS-274-D whose apertures come from an
// aperture list), read whole by the constructor from an open file: its
// apertures, its graphic objects in file order, one shape record per object,
// the D codes that were selected but never defined, and the bounding box of
// everything drawn.
//
// All lengths are doubles in dots: a file value in inches times the dots per
// inch given at construction, with y turned over so that it grows downwards
// as in a raster.  Reading never stops on bad input: unknown commands are
// skipped, and those that would change the image are named in the
// warnings; the layer is marked failed by more than 50 unknown characters in
// data blocks, by an empty object list, or by a fault in the bounding-box
// pass.  Diagnostics go to the debug log; warnings collects what a user
// should be told.
//
// A layer is read on the thread that constructs it and shares nothing with
// other layers.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberObjectStore.h"
#include "app/gerber/GerberShape.h"
#include "app/gerber/LoadTransform.h"

class Tarray;
class TBitmapDraw;
class TCalcClassGerber;

class Gerber {
public:
    // The warning of a layer whose file ends before its end code.
    static constexpr char kCutShortWarning[] = "the file ends before its end code (M02): it is cut short";
    static constexpr int kMaxBlockLength = 65540;
    static constexpr int kMaxNumberLength = 34;
    static constexpr int kMaxNameLength = 256;
    static constexpr int kMaxUnknownCharacters = 50;
    static constexpr int kMaxPendingBlocks = 31;
    static constexpr int kPendingBufferSize = 8192;
    // Construction flag bits.
    static constexpr int kMirrorX = 1;
    static constexpr int kMirrorY = 2;

    // A singly linked list of apertures with a tail for appending.
    struct ApertureList {
        Aperture* tail = nullptr;
        Aperture* head = nullptr;
    };

    // Reads the layer from the file's current position to its end or to the
    // first M00, M01 or M02.  dotsPerInch must be at least 1; growth in dots.
    Gerber(std::FILE* file, double dotsPerInch, double growth, bool negative, bool fixedSize, bool invertedStamping,
           int mirrorFlags, bool singleDot);
    ~Gerber();
    Gerber(const Gerber&) = delete;
    Gerber& operator=(const Gerber&) = delete;

    // Hands the shape records to a caller that keeps them as its element
    // list (shapes is null after it): their outline blocks stay this
    // layer's and are freed with it, as when it kept the records.
    Tarray* TakeShapes();

    bool HasMissingApertures() const;

    // --- Tokenizer (also used while aperture definitions are parsed) ---
    // One block from the file into the block text; false only at the end of
    // the input with nothing stored.
    bool ReadBlock();
    // The character at the read position, advancing; 0 at the end.
    char NextChar();
    double ReadNumber();
    // The last ReadNumber found no number.
    bool NumberMissing() const { return numberMissing_ != 0; }
    int ReadInt();
    // Characters up to "*", "," or the end (not consumed); at most 256 kept.
    const char* ReadName();
    // A coordinate of axis 0 (X) or 1 (Y) in dots, by the layer's number
    // format, scale, offset, units and mirror.
    double ReadCoordinate(int axis, bool absolute);
    // The same before the layer's mirror: the value as the file means it.
    double ReadUnmirroredCoordinate(int axis, bool absolute);
    void PushBlock(const char* text);
    bool PopBlock();
    // The text at the read position starts with `text`.
    bool At(const char* text) const;

    // --- Building the layer ---
    // Creates an aperture of class T owned by this layer.
    template <class T>
    T* NewAperture();
    Aperture* NewMacroPrimitive(int primitiveCode);
    // Room for one more aperture within what the file's size allows; past
    // it the layer fails and reading stops.
    bool ApertureRoomLeft();
    // Links an aperture at the tail of a list, with the layer's current block
    // text, line number, growth and units.
    void AppendAperture(ApertureList& list, Aperture* aperture);
    // Appends a copy of the object and its shape record.
    GerberObject* AddObject(const GerberObject& values);
    void AddMissingAperture(int dCode);
    // The region aperture (a circle of diameter 0, D code 100,000), created
    // once and appended to the standard list.
    Aperture* GetDefaultAperture();
    // The first aperture of the standard list with this D code, or null.
    Aperture* FindAperture(int dCode) const;

    ApertureEdgeNode* NewEdgeNode();
    ApertureSpanNode* NewSpanNode();

    // --- Results ---
    // The shape record of object number `index` (0-based); false when absent.
    bool GetShape(int index, GerberShape* record) const;
    int ShapeCount() const;
    // The missing D codes in ascending order.
    std::vector<int> MissingDCodes() const;
    int ObjectCount() const { return static_cast<int>(objects_.Size()); }

    double scaleA = 1.0;
    double scaleB = 1.0;
    double offsetA = 0.0;  // file units
    double offsetB = 0.0;
    uint8_t mirrorX = 0;
    uint8_t mirrorY = 0;
    // Keys only: D codes selected but not defined.
    Tarray* missingApertures = nullptr;
    // Exposure of the last rendered macro primitive (1 = clear).
    uint8_t lastExposure = 0;
    uint8_t invertedStamping = 0;
    char zeroOmission = 'L';
    int32_t decimalDigitsX = 3;
    int32_t decimalDigitsY = 3;
    int32_t integerDigitsX = 2;
    int32_t integerDigitsY = 2;
    uint8_t absolute = 1;
    uint8_t inch = 1;
    uint8_t imageMirrorA = 0;
    uint8_t imageMirrorB = 0;
    int32_t lineNumber = 0;
    double incrementalX = 0.0;  // dots
    double incrementalY = 0.0;
    // Every aperture a D code can select: both copies of each standard
    // aperture, the primitives of each macro instance, the region aperture.
    ApertureList standardList;
    // The templates of every %AM definition, one per primitive, in file order.
    ApertureList macroList;
    GerberObject* objectHead = nullptr;
    GerberObject* objectTail = nullptr;
    // The exposure toggle of shape records: the last record's exposure-off
    // flag, or its clear flag when it has no exposure.
    uint8_t lastClear = 0;
    uint8_t imagePositive = 1;
    double growth = 0.0;  // dots
    double dotsPerInch = 1000.0;
    std::vector<std::string> warnings;
    std::string errorText;
    uint8_t failed = 0;
    // Bounding box in dots (y down); empty while max < min.
    double maxX = -1e10;
    double minX = 1e10;
    double maxY = -1e10;
    double minY = 1e10;
    uint8_t fixedSize = 0;
    // GerberShape records keyed 1, 2, 3, ... in object order.
    Tarray* shapes = nullptr;
    // The outline blocks of records handed over by TakeShapes.
    std::vector<double*> handedOutlines;
    Aperture* regionAperture = nullptr;
    uint8_t mirrorXCopy = 0;
    uint8_t mirrorYCopy = 0;
    uint8_t singleDot = 0;
    // A step-and-repeat block with a count above 1 was read past.
    bool stepRepeatIgnored = false;
    // Unknown characters counted in data blocks (overlong coordinates count
    // one each).
    int unknownCharacters = 0;
    // Flashes and draws (arcs among them) asked for while the D code
    // selected named no aperture, by that D code: none of them draws.
    struct MissingApertureUses {
        int64_t flashes = 0;
        int64_t strokes = 0;
    };
    std::map<int, MissingApertureUses> missingApertureUses;

    // --- Drawing into a 1-bit raster (MSB first, a set bit is copper in a
    // positive image) ---
    // Draws every object once, in file order, into a bitmap of width x
    // height dots that the caller has cleared (0x00 positive, 0xFF negative);
    // offsetX and offsetY (dots) are added to every coordinate.  Nothing is
    // written outside the width x height dots or past byteSize.  Failures set
    // `failed`.
    void Draw(uint8_t* bitmap, int rowBytes, double offsetX, double offsetY, int width, int height, int64_t byteSize);
    // Fills the contour collected so far with the polarity of its first edge.
    bool FillRegion(uint8_t* bitmap, int rowBytes);
    // Frees the objects and apertures (and their stamp lists); the shape
    // records stay.
    void FreeDrawList();

    // The bitmap of the last draw.
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    int64_t bitmapBytes = 0;
    // The footprint drawer of the last draw (outline strokes).
    std::unique_ptr<TBitmapDraw> bitmapDraw;

private:
    struct ReaderState;
    // One edge of a region contour, in bitmap dots; polarity 1 sets bits.
    struct RegionEdge {
        double x0;
        double y0;
        double x1;
        double y1;
        int32_t polarity;
    };

    void DrawPass(bool collectRegions, uint8_t* bitmap, int rowBytes, double offsetX, double offsetY);
    // Renders an aperture for the bitmap once: its geometry, and its
    // footprint when something stamps it.
    void PrepareAperture(Aperture& aperture, uint8_t* bitmap, int rowBytes);
    // When `first` starts the flash of a macro instance with a primitive
    // drawn clear: the flash's last object, every primitive prepared.  Such
    // a flash is composed on its own.  Null for every other object.
    GerberObject* ComposedFlashEnd(GerberObject& first, uint8_t* bitmap, int rowBytes);
    // The primitives first .. last of one macro flash composed at (x, y) in
    // a scratch raster of their own (a clear primitive erases only what the
    // flash drew before it); the composed copper is then set in the layer
    // (set true) or cleared from it.
    void DrawComposedFlash(const GerberObject& first, const GerberObject& last, const BitRaster& target, int32_t x,
                           int32_t y, bool set);
    void AddRegionEdge(double x0, double y0, double x1, double y1, bool polarity);
    // The contour edges of a region arc, in the direction it was drawn.
    void AddRegionArc(const GerberObject& arc, double cx, double cy, double r, double from, double to, bool polarity);
    // Forgets where apertures last stamped: something else was drawn since.
    void ForgetLastStamp() { lastStamper_ = nullptr; }
    // Readies an aperture to stamp: a full stamp unless it stamped last.
    void StartStamping(Aperture& aperture);
    // Region bookkeeping before an object: fills an open contour that the
    // object ends or restarts, opens one for a region object.
    void TrackRegion(const GerberObject& object, uint8_t* bitmap, int rowBytes);
    void StampSegment(Aperture& aperture, int x0, int y0, int x1, int y1, int polarity);
    // Stamps along an arc about (cx, cy) in whole dots, every half dot of
    // its rim, the end point left out; arcs of 1 dot or less stamp nothing.
    void StampArc(Aperture& aperture, double cx, double cy, double r, double from, double to, int polarity);
    void StrokeOutlines(double offsetX, double offsetY);

    std::vector<RegionEdge> regionEdges_;
    bool contourOpen_ = false;
    // The aperture that stamped most recently, while nothing else was drawn.
    Aperture* lastStamper_ = nullptr;
    // The rows of the macro flash being composed.
    std::vector<uint8_t> flashScratch_;

    void ReadLayer(std::FILE* file);
    void DispatchBlock(ReaderState& state);
    void ReadFormatBlock();
    void ReadMirrorBlock();
    void ReadStepRepeatBlock();
    // %LM, %LR and %LS: the aperture transformation of the objects after them.
    void ReadLoadBlock(ReaderState& state);
    // A parameter block the reader does not apply: one that would change the
    // image as written (all but attributes, names and zero offsets) names
    // the layer in a warning, once per parameter.
    void PassParameterBlock();
    void WarnNotApplied(const std::string& meaning, const std::string& why);
    // The aperture the next flash (stroke false) or draw takes under the
    // transformation loaded; a region's is the region aperture as it is.
    Aperture* ApertureInUse(ReaderState& state, bool stroke);
    void SelectPolarityCopy(ReaderState& state, bool dark);
    void ReadDataBlock(ReaderState& state);
    void SelectAperture(ReaderState& state, int dCode);
    void MakeArc(ReaderState& state, Aperture* aperture);
    void MakeObject(ReaderState& state, Aperture* aperture, double a, double b, double c, double d, double radius,
                    int kind);
    void DefineAperture();
    void DefineMacro();
    void EvaluatePrimitive(TCalcClassGerber& calc, Aperture* primitive);
    void ComputeBoundingBox();
    void Warn(const std::string& text);

    std::FILE* file_ = nullptr;
    bool negative_ = false;
    int64_t bytesRead_ = 0;
    // Characters of macro text evaluated for instances so far.
    int64_t macroWork_ = 0;
    // The block text shared by the apertures defined in the current block.
    std::shared_ptr<const std::string> currentBlockText_;
    bool parameterMode_ = false;
    std::unique_ptr<char[]> block_;
    int32_t readPosition_ = 0;
    int32_t blockLength_ = 0;
    // Line (0-based) of the current block's first character.
    int32_t blockLine_ = 0;
    uint8_t numberMissing_ = 0;
    char name_[kMaxNameLength + 1] = {};
    int pendingCount_ = 0;
    char pendingBuffer_[kPendingBufferSize] = {};
    const char* pending_[kMaxPendingBlocks] = {};
    bool stopReading_ = false;

    std::vector<std::unique_ptr<Aperture>> apertures_;
    std::unordered_map<int, Aperture*> firstByDCode_;
    LoadedApertures loadedApertures_;
    // The parameters, and the D codes of strokes, a warning has named as not
    // applied.
    std::set<std::string> parametersNotApplied_;
    GerberObjectStore objects_;
    std::deque<ApertureEdgeNode> edgeNodePool_;
    std::deque<ApertureSpanNode> spanNodePool_;
    // Records of `shapes` that own an outline block: without any, freeing or
    // handing over the list reads none of its records.
    int64_t outlineRecords_ = 0;
};

// The codes of the format's macro primitives (1, 2, 20, 4, 5, 6, 7, 21,
// 22); NewMacroPrimitive makes a primitive that draws nothing of any other.
bool IsMacroPrimitiveCode(int primitiveCode);

template <class T>
T* Gerber::NewAperture() {
    auto aperture = std::make_unique<T>(this);
    T* raw = aperture.get();
    apertures_.push_back(std::move(aperture));
    return raw;
}
