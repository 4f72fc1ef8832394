// The item's life, its layer's mirrored fields, its loads and its rub-out
// regions.

#include "app/objects/CNCObj.h"

#include <algorithm>
#include <cmath>

#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/objects/ObjectGlobals.h"

// A clone takes a new id and the current view record even though it shares the source's layer. A
// source without a layer still passes on its placement, but the new item then gets a layer of its
// own.
CNCObj::CNCObj(const CNCObj* source) {
    job.owner = this;
    view = CurrentViewRecord;
    id = static_cast<uint32_t>(CNCObject::NewLayerNumber());
    if (source && source->layer_) {
        layer_ = source->layer_;
    } else {
        layer_ = new CNCObject;
    }
    if (source) {
        // CopyFrom leaves out the text bounds, so they are copied here; without them
        // GetViewWidthDots would fall back to the layer's width for a cloned text.
        CopyFrom(*source);
        textMinX = source->textMinX;
        textMaxX = source->textMaxX;
        textMinY = source->textMinY;
        textMaxY = source->textMaxY;
    }
    // Both branches above leave a layer in place, so the use is counted once for either; the
    // destructor gives it back.
    layer_->AddUser();
}

CNCObj::~CNCObj() {
    // The worker computes on the layer, so it must have ended before the layer can be deleted.
    JoinWorker();
    if (layer_ && layer_->ReleaseUser() <= 0) delete layer_;
    if (HighlightedObject == this) HighlightedObject = nullptr;
}

// An item without a layer counts as unshared; GetUserCount tells the cases apart by returning
// false and leaving `count` untouched.
bool CNCObj::IsUnshared() const {
    return !layer_ || layer_->UserCount < 2;
}

bool CNCObj::GetUserCount(int& count) const {
    if (!layer_) return false;
    count = layer_->UserCount;
    return true;
}

double CNCObj::GetWidthDots() const {
    return layer_ ? layer_->WidthDots : 0;
}

double CNCObj::GetHeightDots() const {
    return layer_ ? layer_->HeightDots : 0;
}

// The bounds are inches, rounded to the nearest whole dot: 0.25 to 1.75 at a ViewResolution of 600
// gives 900. Unset bounds give 0, and the layer's own width is used instead.
double CNCObj::GetViewWidthDots() const {
    const double w = std::floor((textMaxX - textMinX) * view.ViewResolution + 0.5);
    return w > 0 ? w : GetWidthDots();
}

double CNCObj::GetViewHeightDots() const {
    const double h = std::floor((textMaxY - textMinY) * view.ViewResolution + 0.5);
    return h > 0 ? h : GetHeightDots();
}

void CNCObj::SetName(const std::string& text) {
    name = text.substr(0, kNameBytes - 1);
}

// Takes over more than the name: position, group and kind are read back from the layer too, so a
// load that keeps the name keeps those as well. A drill source's name goes before a vector text's.
int32_t CNCObj::UpdateName() {
    if (!layer_) return 0;
    SetName(layer_->SourceName);
    if (layer_->Drill())
        SetName(layer_->Drill()->SourceName());
    else if (layer_->VectorText())
        SetName(layer_->VectorText()->SourceName());
    // This overwrites the recorded user file, so a caller that wants a different one must set it
    // after this call.
    userFileName = name;
    x = layer_->PositionX;
    y = layer_->PositionY;
    layerGroup = layer_->LayerGroup;
    kind = layer_->Kind;
    return layerGroup;
}

void CNCObj::CopyFrom(const CNCObj& source) {
    name = source.name;
    userFileName = source.userFileName;
    x = source.x;
    y = source.y;
    layerGroup = source.layerGroup;
    kind = source.kind;
    angle = source.angle;
    pivotX = source.pivotX;
    pivotY = source.pivotY;
}

// Item and layer are written together because UpdateName reads the value back from the layer.
// Other items sharing the layer keep their own field until they are refreshed.
void CNCObj::SetLayer(int32_t group) {
    layerGroup = group;
    if (layer_) layer_->LayerGroup = group;
}

void CNCObj::SetKind(LayerKind value) {
    kind = value;
    if (layer_) layer_->Kind = value;
}

void CNCObj::SetSourceKind(int32_t value) {
    sourceKind = value;
    if (layer_) layer_->SourceKind = value;
}

// The item has no field for the tag; a nonzero one makes AddRuboutRegion refuse regions.
void CNCObj::SetImportTag(int32_t tag) {
    if (layer_) layer_->ImportTag = tag;
}

void CNCObj::SetGeneration(int32_t generation) {
    if (layer_) layer_->LoadGenerationSeen = generation;
}

// Without a layer the answer is -2 rather than 0; GetThreadLimit uses -1 in the same way.
int32_t CNCObj::GetGeneration() const {
    return layer_ ? layer_->LoadGenerationSeen : -2;
}

void CNCObj::SetThreadLimit(int32_t limit) {
    if (layer_) layer_->WorkerThreadLimit = limit;
}

int32_t CNCObj::GetThreadLimit() const {
    return layer_ ? layer_->WorkerThreadLimit : -1;
}

bool CNCObj::IsStencilLayer() const {
    return layer_ && layer_->StencilFlag;
}

// The result is what the layer's GetPathLength returns, kept in `area` as well. The field is
// zeroed first, so a bad index leaves no old value behind.
double CNCObj::GetArea(int layerIndex, bool recompute) {
    area = 0;
    if (!layer_ || layerIndex < 0 || layerIndex >= CNCObject::kTools) return 0;
    area = layer_->GetPathLength(layerIndex, recompute);
    return area;
}

double CNCObj::GetToolDiameter(int slot) const {
    return layer_ ? layer_->GetToolDiameter(slot) : 0;
}

int CNCObj::GetToolPathCount(int slot) const {
    return layer_ ? layer_->GetToolPathCount(slot) : 0;
}

// Runs on the calling thread, without the job record that Calculate goes through.
void CNCObj::RecomputeToolpaths() {
    CountObjectChange();
    if (layer_) layer_->Recalculate(false);
}

// ---- loading ---------------------------------------------------------------

bool CNCObj::LoadGerber(const std::string& path, uint8_t firstGerberOption, uint8_t stencil, int32_t importTag,
                        uint8_t gerberOption, uint8_t secondGerberOption, bool keepName, LayerKind kindValue) {
    if (!layer_) return false;
    // A layer already marked with the current generation counts as loaded, so items sharing it do
    // not read the file again; the item's name is then left alone.
    if (layer_->LoadGenerationSeen == LoadGeneration.load()) return true;
    if (!layer_->LoadGerber(path, CurrentPreviewSize, kindValue, firstGerberOption, stencil, importTag, gerberOption,
                            secondGerberOption))
        return false;
    if (!keepName) UpdateName();
    return true;
}

bool CNCObj::LoadImage(const std::string& path, const CNCObject::ImageDescription* description) {
    if (!layer_ || !layer_->LoadImage(path, CurrentPreviewSize, description, LayerKind::kRasterImage)) return false;
    UpdateName();
    return true;
}

// The offsets arrive with y first but go to the layer with x first. Both are doubles, so the
// compiler would not notice a mix-up; the other imports follow the same order.
bool CNCObj::ImportDrill(std::unique_ptr<LayerSource> drill, bool keepName, double y0, double x0) {
    if (!layer_ || !layer_->ImportDrill(std::move(drill), x0, y0)) return false;
    if (!keepName) UpdateName();
    return true;
}

bool CNCObj::ImportPickAndPlace(std::unique_ptr<LayerSource> list, bool keepName, double y0, double x0) {
    if (!layer_ || !layer_->ImportPickAndPlace(std::move(list), x0, y0)) return false;
    if (!keepName) UpdateName();
    return true;
}

// refreshName has the opposite sense of keepName in the drill and pick-and-place imports.
bool CNCObj::ImportGCode(std::unique_ptr<TGCode> program, bool refreshName, double y0, double x0) {
    if (!layer_ || !program) return false;
    layer_->ImportGCode(std::move(program), x0, y0);
    if (refreshName) UpdateName();
    return true;
}

bool CNCObj::ImportVectorText(std::unique_ptr<LayerSource> text, bool refreshName, double y0, double x0) {
    if (!layer_ || !layer_->ImportVectorText(std::move(text), x0, y0)) return false;
    // The offsets are recorded only once the layer has taken the text, so a refused import keeps
    // the old ones.
    textOffsetX = x0;
    textOffsetY = y0;
    if (refreshName) UpdateName();
    return true;
}

// ---- rub-out regions ---------------------------------------------------------

bool CNCObj::AddRuboutRegion(const CNCObject::RubOutRegion& region) {
    // A layer built with its import border takes no regions.
    if (!layer_ || layer_->ImportTag != 0) return false;
    if (!layer_->AddRuboutRegion(region)) return false;
    // Adding or deleting one region counts as a change only after the layer accepted it, whereas
    // DeleteAllRuboutRegions counts one even when there was nothing to delete.
    CountObjectChange();
    return true;
}

int CNCObj::GetRuboutRegionCount() const {
    return layer_ ? layer_->RubOutRegionCount : 0;
}

bool CNCObj::GetRuboutRegion(int index, CNCObject::RubOutRegion& out) const {
    if (!layer_ || index < 0 || index >= layer_->RubOutRegionCount) return false;
    out = layer_->RubOutRegions[index];
    return true;
}

bool CNCObj::DeleteRuboutRegion(int index) {
    if (!layer_ || !layer_->DeleteRuboutRegion(index)) return false;
    CountObjectChange();
    return true;
}

void CNCObj::DeleteAllRuboutRegions() {
    CountObjectChange();
    if (layer_) layer_->DeleteAllRuboutRegions();
}
