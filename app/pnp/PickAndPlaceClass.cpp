/*
 * Holds a pick-and-place list: it picks a reader for the list file, keeps the components, selects
 * them by designator, and saves and restores the list through a project record. Load runs
 * ReadFile, which tries the readers in a fixed order and leaves the reason of a failure in
 * ErrorText, and then keeps a second copy of the items. The project record stores the path and
 * mirror flags but no components, so restoring reads the file again. The message box and package
 * reader are shared by all lists.
 */
#include "app/pnp/PickAndPlaceClass.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/CNCProjectClass.h"
#include "app/core/DebugLog.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/FileSystem.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkFolder.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/xlsx/XlsxWorkbook.h"

namespace {

// SaveToProject writes under these ids and LoadPickAndPlaceFromProject looks them up, so changing
// one makes records saved earlier unreadable.
constexpr uint32_t kContentKind = 0x10000001;
constexpr uint32_t kMirrorXId = 0x10000033;
constexpr uint32_t kMirrorYId = 0x10000034;
constexpr uint32_t kPathId = 0x20000007;
constexpr int32_t kPickAndPlaceContent = 5;

// A static inside a function is built on first use, so the box can be set even while other globals
// are still being initialised.
PnpMessageBox& MessageBox() {
    static PnpMessageBox box;
    return box;
}

// Asked only by the constructor that takes a file name, so a reader set later does not reach lists
// that already exist.
PnpPackageReader& PackageReader() {
    static PnpPackageReader reader;
    return reader;
}

// "name.EDA" beside the list, its extension in any letter case (the ODB++
// import writes ".eda"), by the names the folder really holds.
std::string PackageFileBeside(const std::string& listPath) {
    namespace fs = std::filesystem;
    // With the error code, a folder that cannot be opened ends the loop and gives an empty name
    // instead of an exception.
    std::error_code error;
    const fs::path list(listPath);
    const fs::path folder = list.has_parent_path() ? list.parent_path() : fs::path(".");
    const std::string stem = list.stem().string();
    std::string found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& candidate = it->path();
        if (candidate.stem().string() != stem || !EqualsNoCase(candidate.extension().string(), ".eda")) continue;
        // An exact ".EDA" wins at once. Among other spellings the smallest name is taken, so the
        // choice does not depend on the order in which the folder lists them: ".Eda" comes before
        // ".eda".
        if (candidate.extension() == ".EDA") return candidate.string();
        if (found.empty() || candidate.string() < found) found = candidate.string();
    }
    return found;
}

}  // namespace

void SetPnpMessageBox(PnpMessageBox box) {
    MessageBox() = std::move(box);
}

void TPickAndPlaceClass::ShowXlsxMessage(const std::string& text) const {
    if (MessageBox())
        MessageBox()(kPnpXlsxImportTitle, text);
    else
        DebugPrintf("%s: %s\n", kPnpXlsxImportTitle, text.c_str());
}

void SetPnpPackageReader(PnpPackageReader reader) {
    PackageReader() = std::move(reader);
}

TPickAndPlaceClass::TPickAndPlaceClass() : Selection(std::make_unique<Tarray>(0, 1, 100)) {
    ResetExtents();
}

TPickAndPlaceClass::TPickAndPlaceClass(const char* fileName, uint8_t flags, int unitsHint) {
    // A hint of -1 means that the unit is not known, and millimetres are assumed.
    Units = unitsHint != -1 ? unitsHint : kPnpUnitsMm;
    FileName = fileName ? fileName : "";
    ResetExtents();
    MirrorX = (flags & 1) != 0;
    MirrorY = (flags & 2) != 0;
    Selection = std::make_unique<Tarray>(0, 1, 100);
    if (!FileName.empty() && PackageReader()) {
        const std::string packages = PackageFileBeside(FileName);
        if (!packages.empty()) {
            Packages = PackageReader()(packages);
            if (Packages) PackageFileName = packages;
        }
    }
}

TPickAndPlaceClass::~TPickAndPlaceClass() = default;

void TPickAndPlaceClass::ResetExtents() {
    // The limits start inverted, so the first position compared with them becomes both minimum and
    // maximum.
    MinX = MinY = 1e19;
    MaxX = MaxY = -1e19;
}

void TPickAndPlaceClass::BeginReading() {
    FoundColumns = 0;
    HeaderFound = false;
    ResetExtents();
    TopCount = BottomCount = 0;
}

// Drops the old items before testing n, so a refused count leaves the list empty. Memory for one
// item more than asked is reserved, but Items itself stays at size 0.
bool TPickAndPlaceClass::Allocate(int n) {
    FreeItems();
    if (n <= 0 || n > kPnpMaxComponents) return false;
    try {
        Items.reserve(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Capacity = n + 1;
    return true;
}

void TPickAndPlaceClass::FreeItems() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<PNP_COMPONENT_STRUCT>().swap(Items);
    Capacity = 0;
    Total = 0;
}

bool TPickAndPlaceClass::HasComponents() const {
    // A list whose rotation column was not found counts as having no components, however many rows
    // were read.
    return (FoundColumns & kPnpRotationBit) && Count() > 0;
}

bool TPickAndPlaceClass::Load() {
    const bool read = ReadFile();
    if (!read) return false;
    try {
        RetainedItems = Items;
    } catch (const std::bad_alloc&) {
        // Both copies are dropped, so a failed Load does not leave items without their retained
        // copy.
        FreeItems();
        RetainedItems.clear();
        if (IsXlsxFileName(FileName)) ShowXlsxMessage("Not enough memory to retain Pick & Place component data.");
        return false;
    }
    return read;
}

bool TPickAndPlaceClass::ReadFile() {
    ReaderName.clear();
    Note.clear();
    PositionProblem.clear();
    headerProblem_.clear();
    headerProblemColumns_ = 0;
    // A workbook name settles the matter: if that reader fails, the text readers are not tried.
    if (IsXlsxFileName(FileName)) {
        const bool read = ReadXlsx();
        if (read)
            ReaderName = "xlsx";
        else
            ShowXlsxMessage(ErrorText);
        return read;
    }
    ErrorText.clear();
    // Cleared before each attempt, because a reader that gave up may have left the bits of columns
    // it had found.
    FoundColumns = 0;
    if (ReadKicadPositionFile()) {
        ReaderName = "kicad";
        return true;
    }
    FoundColumns = 0;
    bool report = false;
    if (IsVersionUunitsReport(FileName.c_str())) {
        char copy[1040] = {};
        CopyPnpField(copy, FileName.substr(0, Utf8Cut(FileName, 259)));
        if (ReplaceWithTempPath(copy, sizeof copy) && ConvertVersionUunitsReport(FileName.c_str(), copy)) {
            // From here on the list's file is the converted copy, and the readers below open that
            // one.
            FileName = copy;
            report = true;
        }
    }
    if (ReadDelimitedText()) {
        ReaderName = report ? "report" : "delimited";
        return true;
    }
    // A list its separator splits into the header's columns is a delimited
    // list, whatever its rows hold: no reader after this one reads its
    // separators as blanks between columns.
    if (HeaderFound) {
        ErrorText = PositionProblem;
        return false;
    }
    // The two remaining readers start from inches, whatever hint the constructor was given.
    Units = kPnpUnitsInch;
    FoundColumns = 0;
    if (ReadComponentDefinitions()) {
        // Done only after this reader succeeds, as it can leave quotes around the texts and side
        // tables that are no longer needed.
        StripFieldQuotes();
        FreeSideTables();
        ReaderName = "two-section";
        return true;
    }
    FoundColumns = 0;
    if (ReadUunitsFile()) {
        ReaderName = "fixed";
        return true;
    }
    // A problem with the positions is reported in preference to one with the header.
    ErrorText = PositionProblem.empty() ? headerProblem_ : PositionProblem;
    return false;
}

bool TPickAndPlaceClass::Reload(uint8_t flags) {
    MirrorX = (flags & 1) != 0;
    MirrorY = (flags & 2) != 0;
    FreeItems();
    return Load();
}

void TPickAndPlaceClass::AddToSelection(int index, int tag) {
    if (!Selection) return;
    // The tag sits above the low 24 bits: index 5 with tag 2 gives 5 + 33554432 = 33554437. Keys
    // stay distinct as long as the index is between 0 and 16777215.
    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(index)) + (static_cast<uint64_t>(tag) << 24);
    Selection->Put(nullptr, key);
}

void TPickAndPlaceClass::ClearSelection() {
    if (!Selection) return;
    Selection->Lock();
    Selection->Clear();
    Selection->Unlock();
}

bool TPickAndPlaceClass::SelectByDesignator(const char* designator, int indexHint, int tag) {
    if (!designator) return false;
    // A hint within range is binding: if that item has another designator, the result is false and
    // no search follows. With a hint such as -1 the first match in the list is taken.
    if (indexHint >= 0 && indexHint < Count()) {
        if (std::strncmp(Items[static_cast<size_t>(indexHint)].Designator, designator, sizeof Items[0].Designator) != 0)
            return false;
        AddToSelection(indexHint, tag);
        return true;
    }
    for (int i = 0; i < Count(); ++i) {
        if (std::strncmp(Items[static_cast<size_t>(i)].Designator, designator, sizeof Items[0].Designator) == 0) {
            AddToSelection(i, tag);
            return true;
        }
    }
    return false;
}

TPickAndPlaceClass* TPickAndPlaceClass::SetObjectId(int id, bool force) {
    // An id once set stays unless force is given; 0 stands for none.
    if (ObjectId == 0 || force) ObjectId = id;
    return this;
}

void TPickAndPlaceClass::FreeSideTables() {
    TopTable.reset();
    BottomTable.reset();
}

bool StripQuotes(char* text) {
    const size_t n = std::strlen(text);
    if (n == 0 || text[0] != '"' || text[n - 1] != '"') return false;
    // A lone quote is both first and last character, and n - 2 would wrap below, so it becomes an
    // empty text here.
    if (n == 1) {
        text[0] = 0;
        return true;
    }
    // Moves the text between the quotes over the opening one; the areas overlap, hence memmove.
    // Four characters, R1 in quotes, move two bytes and end at index 2. Only one pair is removed.
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
    return true;
}

void TPickAndPlaceClass::StripFieldQuotes() {
    for (PNP_COMPONENT_STRUCT& record : Items) {
        // StripQuotes uses strlen, so a field filled to its last byte must be terminated first.
        record.Designator[sizeof record.Designator - 1] = 0;
        record.Footprint[sizeof record.Footprint - 1] = 0;
        record.Comment[sizeof record.Comment - 1] = 0;
        StripQuotes(record.Designator);
        StripQuotes(record.Footprint);
        StripQuotes(record.Comment);
    }
}

// ---- the project record ----

bool TPickAndPlaceClass::SaveToProject(CNCProjectClass* project) const {
    if (!project || !HasComponents()) return false;
    CNCProjectClass nested;
    if (!nested.AddInt(kContentKind, kPickAndPlaceContent) || !nested.AddInt(kMirrorXId, MirrorX ? 1 : 0) ||
        !nested.AddInt(kMirrorYId, MirrorY ? 1 : 0) || !nested.AddString(kPathId, FileName.c_str()))
        return false;
    return project->AddBlob(kPickAndPlaceProjectRecord, nested.buffer, nested.used) != 0;
}

std::unique_ptr<TPickAndPlaceClass> LoadPickAndPlaceFromProject(CNCProjectClass* project, Tarray* pathMap) {
    if (!project || !pathMap) return nullptr;
    if (project->GetInt(kContentKind, 0) != kPickAndPlaceContent) return nullptr;
    // Paths are kept whole: a list under a long path is restored too.
    char stored[kEmbeddedPathSize] = {};
    if (!project->GetString(kPathId, stored, sizeof stored)) return nullptr;
    std::string present;
    // The stored path serves as a key into pathMap; the list is loaded from the path found there,
    // which may be another one.
    if (!FindEmbeddedFile(pathMap, stored, present)) return nullptr;
    if (present.empty() || !PathExists(present.c_str())) return nullptr;
    // Packs the flags as the constructor unpacks them: bit 0 for X, bit 1 for Y.
    const uint8_t flags = static_cast<uint8_t>((project->GetInt(kMirrorXId, 0) != 0 ? 1 : 0) |
                                               (project->GetInt(kMirrorYId, 0) != 0 ? 2 : 0));
    auto list = std::make_unique<TPickAndPlaceClass>(present.c_str(), flags, -1);
    if (!list->Load()) return nullptr;
    return list;
}

std::unique_ptr<TPickAndPlaceClass> LoadPickAndPlaceList(const std::string& path, int mirrorFlags, std::string* error) {
    auto list = std::make_unique<TPickAndPlaceClass>(path.c_str(), static_cast<uint8_t>(mirrorFlags & 3), -1);
    if (!list->Load() || !list->HasComponents()) {
        // ErrorText can be empty when the file was read but has no components, so a general text
        // stands in for it.
        if (error) *error = list->ErrorText.empty() ? "no pick-and-place list with components" : list->ErrorText;
        return nullptr;
    }
    return list;
}

bool IsXlsxFileName(const std::string& name) {
    return pnp_xlsx::IsXlsxFileName(name.c_str());
}
