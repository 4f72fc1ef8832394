#include "app/gerber/Gerber.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/core/DebugLog.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/TBitmapDraw.h"
#include "app/gerber/ApertureLine.h"
#include "app/gerber/ApertureMoire.h"
#include "app/gerber/ApertureOrbround.h"
#include "app/gerber/ApertureOutline.h"
#include "app/gerber/AperturePolygon.h"
#include "app/gerber/ApertureThermal.h"

namespace {

constexpr int kMissingGrowStep = 50;
constexpr int kShapeGrowStep = 20000;
// No graphic object takes fewer bytes of text than this ("D03*" and a line
// end, with a coordinate at least every few objects).
constexpr int64_t kFewestBytesPerObject = 16;
constexpr int64_t kLargestShapeGrowStep = 1000000;
// The most shape records reserved ahead: a block of at most 1 GiB, half the
// tracked heap's limit for one block.
constexpr int64_t kMostReservedShapes = (int64_t{1} << 31) / int64_t{sizeof(GerberShape)} / 2;

// The most objects the file's text can hold (0 where its size is unknown):
// the records are reserved for as many, so that the block of records made so
// far never moves while the file is read (a step-and-repeat or a macro can
// still go beyond, and the block then grows by steps).
int64_t ShapeCountBound(std::FILE* file) {
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return info.st_size / kFewestBytesPerObject;
}

// Each growth beyond the reservation (or without it, when it was refused)
// copies every record made so far: a step that fits the whole file in one
// or two steps.
int ShapeGrowStep(int64_t countBound) {
    return static_cast<int>(std::clamp<int64_t>(countBound, kShapeGrowStep, kLargestShapeGrowStep));
}

}  // namespace

Gerber::Gerber(std::FILE* file, double dotsPerInchArgument, double growthArgument, bool negative, bool fixedSizeFlag,
               bool invertedStampingFlag, int mirrorFlags, bool singleDotFlag)
    : block_(new char[kMaxBlockLength + 1]) {
    block_[0] = '\0';
    dotsPerInch = dotsPerInchArgument;
    growth = growthArgument;
    negative_ = negative;
    imagePositive = negative ? 0 : 1;
    fixedSize = fixedSizeFlag ? 1 : 0;
    invertedStamping = invertedStampingFlag ? 1 : 0;
    mirrorX = (mirrorFlags & kMirrorX) ? 1 : 0;
    mirrorY = (mirrorFlags & kMirrorY) ? 1 : 0;
    mirrorXCopy = mirrorX;
    mirrorYCopy = mirrorY;
    singleDot = singleDotFlag ? 1 : 0;
    const int64_t countBound = ShapeCountBound(file);
    shapes = new Tarray(sizeof(GerberShape), 1, ShapeGrowStep(countBound));
    // Refused, the records grow by steps as they would without it.
    shapes->Reserve(static_cast<int>(std::min(countBound, kMostReservedShapes)));
    objects_.Reserve(countBound);
    if (file) {
        ReadLayer(file);
    } else {
        failed = 1;
        errorText = "no input";
    }
}

Gerber::~Gerber() {
    if (shapes) {
        // Only the outline pointer of each record, not the whole record.
        double* outline = nullptr;
        for (int i = 0; outlineRecords_ > 0 && i < shapes->Count(); ++i) {
            if (shapes->GetPartAt(i, offsetof(GerberShape, outlinePoints), &outline, sizeof outline) && outline)
                TrackedFree(&outline);
        }
        delete shapes;
    }
    for (double*& outline : handedOutlines) TrackedFree(&outline);
    delete missingApertures;
}

Tarray* Gerber::TakeShapes() {
    double* outline = nullptr;
    for (int i = 0; shapes && outlineRecords_ > 0 && i < shapes->Count(); ++i)
        if (shapes->GetPartAt(i, offsetof(GerberShape, outlinePoints), &outline, sizeof outline) && outline)
            handedOutlines.push_back(outline);
    Tarray* taken = shapes;
    // The list is complete: the room its growth left goes back.
    if (taken) taken->ReleaseSpareCapacity();
    shapes = nullptr;
    outlineRecords_ = 0;
    return taken;
}

bool Gerber::HasMissingApertures() const {
    return missingApertures && missingApertures->Count() > 0;
}

std::vector<int> Gerber::MissingDCodes() const {
    std::vector<int> codes;
    if (!missingApertures) return codes;
    for (int i = 0; i < missingApertures->Count(); ++i) codes.push_back(static_cast<int>(missingApertures->KeyAt(i)));
    return codes;
}

void Gerber::AddMissingAperture(int dCode) {
    if (!missingApertures) missingApertures = new Tarray(0, 1, kMissingGrowStep);
    missingApertures->Put(nullptr, static_cast<uint64_t>(dCode));
}

bool IsMacroPrimitiveCode(int primitiveCode) {
    switch (primitiveCode) {
        case 1:
        case 2:
        case 20:
        case 4:
        case 5:
        case 6:
        case 7:
        case 21:
        case 22:
            return true;
        default:
            return false;
    }
}

Aperture* Gerber::NewMacroPrimitive(int primitiveCode) {
    switch (primitiveCode) {
        case 1:
            return NewAperture<apSpecialCircle>();
        case 2:
        case 20:
            return NewAperture<apLineVector>();
        case 4:
            return NewAperture<apOutline>();
        case 5:
            return NewAperture<apSpecialPolygon>();
        case 6:
            return NewAperture<apMoire>();
        case 7:
            return NewAperture<apThermalCross>();
        case 21:
            return NewAperture<apLineCenter>();
        case 22:
            return NewAperture<apLineLowwerLeft>();
        default:
            return NewAperture<apUnknown>();
    }
}

void Gerber::AppendAperture(ApertureList& list, Aperture* aperture) {
    if (!currentBlockText_) currentBlockText_ = std::make_shared<const std::string>(block_.get());
    aperture->definitionText = currentBlockText_;
    aperture->definitionLine = lineNumber;
    aperture->growth = growth;
    aperture->dotsPerUnit = inch ? dotsPerInch : dotsPerInch * 0.03937007874015748;
    aperture->next = nullptr;
    if (list.tail) {
        list.tail->next = aperture;
    } else {
        list.head = aperture;
    }
    list.tail = aperture;
    if (&list == &standardList) firstByDCode_.emplace(aperture->dCode, aperture);
}

Aperture* Gerber::FindAperture(int dCode) const {
    auto found = firstByDCode_.find(dCode);
    return found == firstByDCode_.end() ? nullptr : found->second;
}

Aperture* Gerber::GetDefaultAperture() {
    if (!regionAperture) {
        Aperture* circle = NewAperture<apCircle>();
        circle->dCode = Aperture::kRegionDCode;
        const double diameter = 0.0;
        circle->SetParameters(&diameter, 1);
        AppendAperture(standardList, circle);
        regionAperture = circle;
    }
    return regionAperture;
}

GerberObject* Gerber::AddObject(const GerberObject& values) {
    GerberObject& object = objects_.Add(values);
    object.next = nullptr;
    if (objectTail) {
        objectTail->next = &object;
    } else {
        objectHead = &object;
    }
    objectTail = &object;
    GerberShape record;
    BuildGerberShape(*this, object, &record);
    if (!shapes || !shapes->Append(&record, static_cast<uint64_t>(shapes->Count()) + 1)) {
        if (record.outlinePoints) TrackedFree(&record.outlinePoints);
        DebugPrintf("error: no room for the shape record of object %d\r\n", ObjectCount());
    } else if (record.outlinePoints) {
        ++outlineRecords_;
    }
    return &object;
}

bool Gerber::GetShape(int index, GerberShape* record) const {
    return shapes && shapes->GetAt(index, record);
}

int Gerber::ShapeCount() const {
    return shapes ? shapes->Count() : 0;
}

ApertureEdgeNode* Gerber::NewEdgeNode() {
    return &edgeNodePool_.emplace_back();
}

ApertureSpanNode* Gerber::NewSpanNode() {
    return &spanNodePool_.emplace_back();
}

void Gerber::Warn(const std::string& text) {
    DebugPrintf("Gerber: %s\r\n", text.c_str());
    for (const std::string& warning : warnings) {
        if (warning == text) return;
    }
    warnings.push_back(text);
}
