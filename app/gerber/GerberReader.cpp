/*
 * Turns the text blocks of a Gerber layer into the linked list of graphic objects that the
 * rasteriser draws, then works out the box they cover. Each block is sorted by its first
 * character: % blocks change settings or define apertures, M blocks may end the reading, and the
 * rest become draws, arcs and flashes. ReaderState carries what one data block leaves for the
 * next, while image settings live in the Gerber and act on later blocks only, so blocks must be
 * handled in file order. stopReading_ is the shared end signal, set by end codes and by the limits
 * on objects and unknown characters.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/DebugLog.h"
#include "app/gerber/ArcExtents.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/LoadTransform.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Objects a layer may hold: a million, plus 64 per byte read.  A macro
// flash makes one object per primitive, so a small file could otherwise ask
// for more memory than any machine has.
constexpr int64_t kBaseObjectLimit = 1000000;
// With the base, a file of 10,000 bytes may make 1,640,000 objects; from 109,375 bytes on, the
// hard limit of 8,000,000 is the smaller one and takes over.
constexpr int64_t kObjectsPerByte = 64;
// Past this the shape-record table cannot grow.
constexpr int64_t kHardObjectLimit = 8000000;

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// What the data blocks keep from one block to the next.
struct Gerber::ReaderState {
    // The point where the next draw or arc starts. Its y is already negated to run downwards, as
    // in the objects, while the arc offsets i and j keep the file's upward y until MakeArc.
    double currentX = 0.0;
    double currentY = 0.0;
    // 0 linear, 1 and 2 circular, 3 to 5 moves that draw nothing.
    int interpolation = 0;
    bool multiQuadrant = false;
    // Switched on by D01 and kept over blocks, so a later block with coordinates alone still
    // draws. D03, G36 and G37 switch it off, as does D02 outside a region.
    bool exposure = false;
    Aperture* aperture = nullptr;
    // Kept as the opposite of clear by SelectPolarityCopy. Both are copied into each object, but
    // DrawPass decides the polarity from clear.
    int dark = 1;
    int clear = 0;
    // Stays true from G36 to G37, whereas regionState moves from kRegionFirst to kRegionFollowing
    // as soon as the region has its first object.
    bool regionOpen = false;
    int regionState = kOutsideRegion;
    Aperture* savedAperture = nullptr;
    bool dInRegion = false;
    LoadTransform load;
    // The D code last selected when it named no aperture.
    int missingDCode = 0;
    // The last letter handled was a D01, D02 or D03 code.
    bool dSeen = false;
    // The current block's words; the arc offsets as written in the file
    // (y up, neither mirror applied).
    double x = 0.0;
    double y = 0.0;
    double i = 0.0;
    double j = 0.0;
    bool xGiven = false;
    bool yGiven = false;
};

void Gerber::ReadLayer(std::FILE* file) {
    file_ = file;
    ReaderState state;
    while (!stopReading_) {
        state.i = 0.0;
        state.j = 0.0;
        if (pendingCount_ > 0) {
            PopBlock();
        } else {
            if (!ReadBlock()) break;
            // A D02 inside a region that already holds an object closes the
            // region and opens a new one at the moved-to point.
            if (state.regionOpen && state.regionState != kRegionFirst && blockLength_ >= 3 && blockLength_ <= 8188 &&
                std::memcmp(block_.get() + blockLength_ - 3, "D02", 3) == 0) {
                // The extra byte copies the terminating zero. The queued G37 matters as much as
                // the G36: it puts the selected aperture back, so that G36 saves that one again
                // and not the region's aperture. The new G36 also marks the next object
                // kRegionFirst, by which TrackRegion fills the old contour before starting
                // another.
                std::memcpy(pendingBuffer_, block_.get(), static_cast<size_t>(blockLength_) + 1);
                PushBlock("G37");
                PushBlock("G36");
                PushBlock(pendingBuffer_);
                continue;
            }
        }
        DispatchBlock(state);
    }
    // The input ended before M00, M01 or M02: the file was cut short.
    if (!stopReading_) Warn(kCutShortWarning);
    file_ = nullptr;
    // Runs however the loop ended, so a layer stopped early still gets a box, and one without
    // objects is marked as failed here.
    ComputeBoundingBox();
}

// Expects a whole block in block_ and starts reading it at position 0. The handlers of parameter
// blocks then set their own position past the code, while ReadDataBlock and PassParameterBlock
// rely on the 0 set here.
void Gerber::DispatchBlock(ReaderState& state) {
    const char* block = block_.get();
    readPosition_ = 0;
    if (block[0] == '%') {
        static const char* const kIgnored[] = {"%LN", "%KO", "%IN", "%IJ", "%IR", "%PF"};
        bool recognised = true;
        if (At("%FS")) {
            ReadFormatBlock();
        } else if (At("%LPD")) {
            SelectPolarityCopy(state, true);
        } else if (At("%LPC")) {
            SelectPolarityCopy(state, false);
        } else if (At("%LM") || At("%LR") || At("%LS")) {
            ReadLoadBlock(state);
        } else if (At("%IPPOS")) {
            // negative_ turns the file's own statement round. With imagePositive at 1 a dark
            // object sets bits when drawn, and at 0 it clears them.
            imagePositive = negative_ ? 0 : 1;
        } else if (At("%IPNEG")) {
            imagePositive = negative_ ? 1 : 0;
        } else if (At("%SR")) {
            ReadStepRepeatBlock();
        } else if (At("%OF") || At("%SF")) {
            // Found out before readPosition_ moves, because At compares the text at the current
            // position and would no longer see the code from position 3.
            bool offset = At("%OF");
            readPosition_ = 3;
            for (char c = NextChar(); c; c = NextChar()) {
                if (c == 'A') (offset ? offsetA : scaleA) = ReadNumber();
                if (c == 'B') (offset ? offsetB : scaleB) = ReadNumber();
            }
        } else if (At("%MOIN")) {
            inch = 1;
        } else if (At("%MOMM")) {
            inch = 0;
        } else if (At("%MI")) {
            ReadMirrorBlock();
        } else if (At("%AD") || At("%AM")) {
            readPosition_ = 2;
            if (NextChar() == 'D') {
                DefineAperture();
            } else {
                DefineMacro();
            }
        } else {
            recognised = false;
            // The codes in this list end the memory of a D code just handled, as the parameters
            // handled above do. Other passed codes leave dSeen alone, and a following G36 copies
            // it into dInRegion.
            for (const char* prefix : kIgnored) recognised = recognised || At(prefix);
            PassParameterBlock();
        }
        if (recognised) state.dSeen = false;
        return;
    }
    if (block[0] == 'M') {
        state.dSeen = false;
        readPosition_ = 1;
        int code = ReadInt();
        if (code >= 0 && code <= 2) stopReading_ = true;
        return;
    }
    ReadDataBlock(state);
}

void Gerber::ReadFormatBlock() {
    readPosition_ = 3;
    for (char c = NextChar(); c; c = NextChar()) {
        switch (c) {
            case 'L':
                zeroOmission = 'L';
                break;
            case 'T':
                zeroOmission = 'T';
                break;
            case 'A':
                absolute = 1;
                break;
            case 'I':
                absolute = 0;
                break;
            case 'X':
                // Each digit count is a single character: in X24 the 2 gives two integer digits
                // and the 4 gives four decimal digits.
                integerDigitsX = NextChar() - '0';
                decimalDigitsX = NextChar() - '0';
                break;
            case 'Y':
                integerDigitsY = NextChar() - '0';
                decimalDigitsY = NextChar() - '0';
                break;
            case '*':
                if (At("MOIN")) {
                    inch = 1;
                    readPosition_ += 4;
                }
                if (At("MOMM")) {
                    inch = 0;
                    readPosition_ += 4;
                }
                break;
            default:
                break;
        }
    }
}

void Gerber::ReadMirrorBlock() {
    readPosition_ = 3;
    // Collected first and applied after the loop, so that an axis the block does not name, or
    // names with something other than 0 or 1, keeps its present mirror setting.
    char forA = 0;
    char forB = 0;
    for (char c = NextChar(); c; c = NextChar()) {
        if (c == 'A') forA = NextChar();
        if (c == 'B') forB = NextChar();
    }
    if (forA == '1') imageMirrorA = 1;
    if (forA == '0') imageMirrorA = 0;
    if (forB == '1') imageMirrorB = 1;
    if (forB == '0') imageMirrorB = 0;
}

void Gerber::ReadStepRepeatBlock() {
    // Step and repeat is read past: the image is drawn once.  A user should
    // know when that drops copies.
    readPosition_ = 3;
    // A count that is not given stays 1, so %SRX1Y1 and a bare %SR, which closes a repeat, pass
    // without a warning, while X2Y3 is reported as 2 x 3 copies.
    int countX = 1;
    int countY = 1;
    for (char c = NextChar(); c; c = NextChar()) {
        if (c == 'X') countX = ReadInt();
        if (c == 'Y') countY = ReadInt();
    }
    if (countX > 1 || countY > 1) {
        stepRepeatIgnored = true;
        DebugPrintf("Gerber: line %d: step and repeat %d x %d ignored\r\n", blockLine_ + 1, countX, countY);
        Warn("Step and repeat (%SR) with " + std::to_string(countX) + " x " + std::to_string(countY) +
             " copies: only one copy is drawn");
    }
}

void Gerber::ReadLoadBlock(ReaderState& state) {
    const char which = block_[2];
    readPosition_ = 3;
    if (which == 'M') {
        const std::string value = ReadName();
        if (value == "N" || value == "X" || value == "Y" || value == "XY") {
            // Each %LM replaces both mirrors together: X after XY switches the y mirror off again,
            // and N switches off both.
            state.load.mirrorX = value == "X" || value == "XY";
            state.load.mirrorY = value == "Y" || value == "XY";
        } else {
            WarnNotApplied("load mirroring", "its value is not N, X, Y or XY");
        }
        return;
    }
    const double value = ReadNumber();
    // A number counts only when nothing but the closing star follows it. So %LR45* sets 45
    // degrees, while %LR45A* is reported and leaves the earlier rotation in force.
    const bool number = !NumberMissing() && std::isfinite(value) && (readPosition_ >= blockLength_ || At("*"));
    if (which == 'R' && number) {
        state.load.rotationDegrees = value;
    } else if (which == 'S' && number && value > 0) {
        state.load.scale = value;
    } else {
        WarnNotApplied(which == 'R' ? "load rotation" : "load scaling",
                       which == 'R' ? "its value is no angle" : "its value is no factor above 0");
    }
}

namespace {

// The text of a parameter block after its code, without the final "*".
std::string ParameterValue(const char* block) {
    // Skips the % and the two code letters: %IR90* gives "90", and %KO* gives an empty string,
    // which the knockout entry takes as changing nothing.
    std::string value = std::strlen(block) > 3 ? std::string(block + 3) : std::string();
    if (!value.empty() && value.back() == '*') value.pop_back();
    return value;
}

// Every number of the value is 0 (letters between them name the axes).
bool AllZero(const std::string& value) {
    // An empty value passes, as does A0B0, while A0B0.5 fails on its 5. The letters L and C count
    // as a setting too, so they fail as a digit above 0 does.
    for (char c : value)
        if ((c >= '1' && c <= '9') || c == 'L' || c == 'C') return false;
    return true;
}

struct PassedParameter {
    const char* code;
    const char* meaning;
    // True when the value changes nothing of the image (null: never).
    bool (*changesNothing)(const std::string& value);
};

bool Always(const std::string&) {
    return true;
}

constexpr PassedParameter kPassedParameters[] = {
    // Names, attributes and plotter settings: no part of the image.
    {"LN", "level name", Always},
    {"IN", "image name", Always},
    {"PF", "plotter film", Always},
    {"IC", "input code", Always},
    {"TF", "file attribute", Always},
    {"TA", "aperture attribute", Always},
    {"TO", "object attribute", Always},
    {"TD", "attribute deletion", Always},
    {"AS", "axis select", [](const std::string& value) { return value == "AXBY"; }},
    {"IR", "image rotation", AllZero},
    {"IJ", "image justify", AllZero},
    {"IO", "image offset", AllZero},
    {"RO", "rotation", AllZero},
    {"KO", "knockout", [](const std::string& value) { return value.empty(); }},
    {"AB", "block aperture", nullptr},
    {"IF", "include file", nullptr},
};

}  // namespace

// Changes no setting of the image: it only decides whether leaving the parameter out deserves a
// warning. A code from the table is quiet when its test says that the value has no effect; a null
// test or a code outside the table always leads to WarnNotApplied.
void Gerber::PassParameterBlock() {
    const char* block = block_.get();
    const std::string value = ParameterValue(block);
    for (const PassedParameter& parameter : kPassedParameters) {
        if (!At((std::string("%") + parameter.code).c_str())) continue;
        if (!parameter.changesNothing || !parameter.changesNothing(value))
            WarnNotApplied(parameter.meaning, "the layer is drawn without it");
        return;
    }
    WarnNotApplied("a parameter this reader does not know", "the layer is drawn without it");
}

void Gerber::WarnNotApplied(const std::string& meaning, const std::string& why) {
    const std::string code(block_.get() + 1, std::min<size_t>(2, std::strlen(block_.get() + 1)));
    // One warning per two-letter code and layer: a second %IR with another angle stays silent.
    // ApertureInUse keeps its D codes in the same set, where keys such as D12 are longer than two
    // characters and so cannot meet a parameter's code.
    if (!parametersNotApplied_.insert(code).second) return;
    std::string text(block_.get());
    if (!text.empty() && text.back() == '*') text.pop_back();
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    DebugPrintf("Gerber: line %d: %s not applied\r\n", blockLine_ + 1, text.c_str());
    Warn(text + " (" + meaning + ", line " + std::to_string(blockLine_ + 1) + ") is not applied: " + why);
}

// Gives the aperture an object should carry under the loaded mirror, rotation and scale. Within a
// region the aperture is passed on untouched, as the load does not apply to the one that marks
// contours. A null result with an aperture selected falls back to the aperture as defined, unless
// reading has been stopped.
Aperture* Gerber::ApertureInUse(ReaderState& state, bool stroke) {
    if (state.regionOpen) return state.aperture;
    Aperture* loaded = ApertureUnderLoad(*this, loadedApertures_, state.aperture, state.load, stroke);
    if (loaded || !state.aperture || stopReading_) return loaded;
    // A stroke sweeps a standard shape only: it keeps the aperture as
    // defined, and the layer says so once for the D code.
    const std::string code = "D" + std::to_string(std::abs(state.aperture->dCode));
    // The sign of the D code was dropped above, so a dark aperture and its clear copy share one
    // warning.
    if (parametersNotApplied_.insert(code).second)
        Warn(code + " draws with its shape as defined: under the %LM, %LR and %LS loaded (line " +
             std::to_string(blockLine_ + 1) + ") it is no shape a draw or an arc can sweep");
    return state.aperture;
}

void Gerber::SelectPolarityCopy(ReaderState& state, bool dark) {
    state.dark = dark ? 1 : 0;
    state.clear = dark ? 0 : 1;
    if (!state.aperture) return;
    int code = state.aperture->dCode;
    // Clear copies are filed under the negated D code: with D12 selected, %LPC looks up -12, and
    // %LPD leads back to 12. Codes between -9 and 9 are left alone, and so is an aperture already
    // of the wanted polarity. When there is no copy, the selection stays.
    if (dark ? code < -9 : code >= 10) {
        if (Aperture* copy = FindAperture(-code)) state.aperture = copy;
    }
}

void Gerber::SelectAperture(ReaderState& state, int dCode) {
    Aperture* found = nullptr;
    if (state.clear) {
        found = FindAperture(-dCode);
        if (!found) {
            DebugPrintf("error: Missing negative aperture!\r\n");
            found = FindAperture(dCode);
        }
    } else {
        found = FindAperture(dCode);
    }
    // May store null. Objects made afterwards are then counted under missingDCode, so that the
    // layer can tell which D code they wanted.
    state.aperture = found;
    if (!found) {
        AddMissingAperture(dCode);
        state.missingDCode = dCode;
    }
}

void Gerber::MakeObject(ReaderState& state, Aperture* aperture, double a, double b, double c, double d, double radius,
                        int kind) {
    // Worked out for each object, because bytesRead_ grows during reading: the limit applies to
    // what has been read so far, not to the size of the whole file.
    int64_t limit = std::min(kHardObjectLimit, kBaseObjectLimit + kObjectsPerByte * bytesRead_);
    if (ObjectCount() >= limit) {
        if (!stopReading_) {
            failed = 1;
            errorText =
                "too many graphic objects for the size of the file (line " + std::to_string(blockLine_ + 1) + ")";
            DebugPrintf("Gerber: %s\r\n", errorText.c_str());
            stopReading_ = true;
        }
        return;
    }
    // The object is still added with its null aperture; DrawPass passes over it, but its points
    // count towards the bounding box. Flashes do not get here without an aperture, so
    // ReadDataBlock counts those itself.
    if (!aperture && state.regionState == kOutsideRegion) ++missingApertureUses[state.missingDCode].strokes;
    GerberObject object{};
    object.a = a;
    object.b = b;
    object.c = c;
    object.d = d;
    object.radius = radius;
    object.aperture = aperture;
    object.clear = static_cast<uint8_t>(state.clear);
    object.regionState = state.regionState;
    object.interpolation = state.interpolation;
    object.dark = state.dark;
    object.kind = kind;
    AddObject(object);
    // Exactly one object of each contour may carry kRegionFirst, since TrackRegion fills the open
    // contour whenever it meets another.
    if (state.regionState == kRegionFirst) state.regionState = kRegionFollowing;
}

void Gerber::ReadDataBlock(ReaderState& state) {
    const char* block = block_.get();
    // Starting from the current point makes coordinates modal: a block that gives X alone keeps
    // the y reached before. Words act in the order written, but a draw or an arc is made only
    // after the last one, from the values then in force.
    state.x = state.currentX;
    state.y = state.currentY;
    state.xGiven = false;
    state.yGiven = false;
    // Mirroring one axis turns clockwise into counterclockwise, so G02 and G03 change places;
    // mirroring both is a half turn and leaves the direction as it was.
    const bool oneMirror = (mirrorX != 0) != (mirrorY != 0);
    for (char c = NextChar(); c && !stopReading_; c = NextChar()) {
        switch (c) {
            case 'G': {
                int start = readPosition_ - 1;
                int code = ReadInt();
                // The text is compared as well as the number, because a comment may begin with
                // digits: G0425 reads as code 425 but is still a comment.
                if (code == 4 || std::strncmp(block + start, "G04", 3) == 0 ||
                    std::strncmp(block + start, "G004", 4) == 0) {
                    // A comment: the rest of the block is text.
                    readPosition_ = blockLength_;
                    state.dSeen = false;
                    continue;
                }
                switch (code) {
                    case 1:
                        state.interpolation = 0;
                        break;
                    case 2:
                        state.interpolation = oneMirror ? 2 : 1;
                        break;
                    case 3:
                        state.interpolation = oneMirror ? 1 : 2;
                        break;
                    case 10:
                        state.interpolation = 3;
                        break;
                    case 11:
                        state.interpolation = 4;
                        break;
                    case 12:
                        state.interpolation = 5;
                        break;
                    case 74:
                        state.multiQuadrant = false;
                        break;
                    case 75:
                        state.multiQuadrant = true;
                        break;
                    case 36:
                        state.savedAperture = state.aperture;
                        state.aperture = GetDefaultAperture();
                        state.regionState = kRegionFirst;
                        state.regionOpen = true;
                        state.exposure = false;
                        // Takes over whether a D01, D02 or D03 came just before this G36. It
                        // decides, after the word loop, whether a first coordinate without a D
                        // code may start drawing the contour.
                        state.dInRegion = state.dSeen;
                        break;
                    case 37:
                        state.aperture = state.savedAperture;
                        state.savedAperture = nullptr;
                        state.regionState = kOutsideRegion;
                        state.regionOpen = false;
                        state.exposure = false;
                        break;
                    case 70:
                        inch = 1;
                        break;
                    case 71:
                    case 17:
                        inch = 0;
                        break;
                    case 90:
                        absolute = 1;
                        break;
                    case 91:
                        absolute = 0;
                        break;
                    default:
                        break;
                }
                if (code != 2 && code != 3 && (state.interpolation == 1 || state.interpolation == 2)) {
                    state.interpolation = 0;
                }
                state.dSeen = false;
                break;
            }
            case 'D': {
                state.dSeen = false;
                int code = ReadInt();
                if (code >= 10 && code <= 9999) {
                    SelectAperture(state, code);
                } else if (code >= 1 && code <= 3) {
                    if (code == 1) {
                        state.exposure = true;
                    } else if (code == 2) {
                        // Within a region exposure is not touched here. For a block ending in D02
                        // after the region's first object, ReadLayer has queued a G36 in front,
                        // and that has switched it off.
                        if (!state.regionOpen) state.exposure = false;
                    } else {
                        // Flashes at the point reached so far in this block,
                        // one object per primitive of a macro instance.
                        if (!state.aperture && !state.regionOpen) ++missingApertureUses[state.missingDCode].flashes;
                        // The primitives must become neighbouring objects in chain order, since
                        // ComposedFlashEnd finds the end of a flash by following nextPrimitive
                        // along the object list. MakeObject can set stopReading_ at the object
                        // limit, which ends the chain halfway.
                        for (Aperture* primitive = ApertureInUse(state, false); primitive && !stopReading_;
                             primitive = primitive->nextPrimitive) {
                            MakeObject(state, primitive, state.x, state.y, state.x, state.y, 0.0, kObjectFlash);
                        }
                        // Without this, exposure left on by an earlier D01 would add a draw to the
                        // flashed point at the end of the block.
                        state.exposure = false;
                    }
                    state.dInRegion = true;
                    state.dSeen = true;
                }
                break;
            }
            case 'X':
                state.x = ReadCoordinate(0, absolute != 0);
                if (imageMirrorA) state.x = -state.x;
                state.xGiven = true;
                state.dSeen = false;
                break;
            case 'Y':
                // Negated because y runs upwards in the file and downwards in the objects; the
                // image mirror then negates it once more.
                state.y = -ReadCoordinate(1, absolute != 0);
                if (imageMirrorB) state.y = -state.y;
                state.yGiven = true;
                state.dSeen = false;
                break;
            case 'Z':
                // The value is thrown away, but it has to be read: its digits would otherwise each
                // count as an unknown character.
                ReadNumber();
                state.dSeen = false;
                break;
            case 'I':
                state.i = ReadUnmirroredCoordinate(0, true);
                state.xGiven = true;
                state.dSeen = false;
                break;
            case 'J':
                state.j = ReadUnmirroredCoordinate(1, true);
                state.xGiven = true;
                state.dSeen = false;
                break;
            default:
                if (IsLetter(c)) state.dSeen = false;
                ++unknownCharacters;
                break;
        }
        if (unknownCharacters > kMaxUnknownCharacters && !failed) {
            failed = 1;
            errorText = "more than 50 unrecognised characters (line " + std::to_string(blockLine_ + 1) + ")";
            DebugPrintf("Gerber: %s\r\n", errorText.c_str());
            stopReading_ = true;
        }
    }
    // A block cut off by a limit makes no draw or arc and leaves the current point alone, as its
    // words were not all read.
    if (stopReading_) return;
    bool given = state.xGiven || state.yGiven;
    // Lets a contour begin without D01: when no D code has been seen for this region, its first
    // block with coordinates draws. After a D02 dInRegion is true, so the move to the contour's
    // start makes no edge.
    if (!state.dInRegion && state.regionOpen && state.regionState == kRegionFirst && !state.exposure && given) {
        state.exposure = true;
    }
    if (given && state.exposure) {
        if (state.interpolation == 0) {
            MakeObject(state, ApertureInUse(state, true), state.currentX, state.currentY, state.x, state.y, 0.0,
                       kObjectDraw);
        } else if (state.interpolation == 1 || state.interpolation == 2) {
            if (state.i == 0.0 && state.j == 0.0) {
                // A full turn of no radius is the aperture's image, as a
                // draw of no length is; other arcs without offsets make
                // nothing and leave the current point.
                if (state.x == state.currentX && state.y == state.currentY)
                    MakeObject(state, ApertureInUse(state, true), state.x, state.y, state.x, state.y, 0.0, kObjectDraw);
                return;
            }
            MakeArc(state, ApertureInUse(state, true));
        }
    }
    if (state.xGiven) state.currentX = state.x;
    if (state.yGiven) state.currentY = state.y;
}

void Gerber::MakeArc(ReaderState& state, Aperture* aperture) {
    const double x0 = state.currentX;
    const double y0 = state.currentY;
    const double x1 = state.x;
    const double y1 = state.y;
    // A sign written in the file switches to multi-quadrant mode, whatever
    // the mirrors; the offsets then mirror with the coordinates they start
    // from, so that the centre mirrors with the arc's ends.
    if (state.i < 0 || state.j < 0) state.multiQuadrant = true;
    // The two mirrors of an axis cancel each other, so the sign changes only when exactly one is
    // on.
    const double i = (mirrorX != 0) != (imageMirrorA != 0) ? -state.i : state.i;
    const double j = (mirrorY != 0) != (imageMirrorB != 0) ? -state.j : state.j;
    const double radiusSquared = i * i + j * j;
    // True when the arc runs with growing angle from its first point to its last in the y-down
    // frame. Otherwise the angles are swapped below, because every arc object is stored with
    // growing angle.
    const bool direction = ((imageMirrorA != 0) != (imageMirrorB != 0)) != (state.interpolation == 1);
    double centreX = x0 + i;
    double centreY = y0 - j;
    // Here the offsets serve for the radius, and the centre is found on the perpendicular through
    // the middle of the chord. Take interpolation 1 without mirrors, from (0, -100) to (100, 0)
    // with j = 100: a is -45 degrees and h is sqrt(10000 - 5000) = 70.7, made negative, so the
    // centre is (50 - 50, -50 + 50) = (0, 0). Equal ends have no chord and keep the centre from
    // the offsets.
    if (!state.multiQuadrant) {
        double dx = x0 - x1;
        double dy = y0 - y1;
        if (dx != 0.0 || dy != 0.0) {
            double a = std::atan2(dy, dx) + kPi / 2;
            // A radius shorter than half the chord would put a negative number under the root; the
            // floor of 0 places the centre in the middle of the chord instead.
            double h = std::sqrt(std::max(0.0, radiusSquared - (dx * dx + dy * dy) / 4));
            if (direction) h = -h;
            centreX = (x0 + x1) / 2 + h * std::cos(a);
            centreY = (y0 + y1) / 2 + h * std::sin(a);
        }
    }
    double start = std::atan2(y0 - centreY, x0 - centreX);
    double end = std::atan2(y1 - centreY, x1 - centreX);
    if (!direction) std::swap(start, end);
    // Keeps the end above the start: 170 to -170 degrees becomes 170 to 190. Equal angles become a
    // full turn, which is how a circle that ends at its start is drawn whole.
    if (end <= start) end += 2 * kPi;
    MakeObject(state, aperture, centreX, centreY, start, end, std::sqrt(radiusSquared), kObjectArc);
}

void Gerber::ComputeBoundingBox() {
    if (!objectHead) {
        failed = 1;
        // An earlier message, such as the one for too many unknown characters, is the real cause
        // and must not be overwritten.
        if (errorText.empty()) errorText = "no graphic objects";
        return;
    }
    int skipped = 0;
    int index = 0;
    for (GerberObject* object = objectHead; object; object = object->next, ++index) {
        double r = object->aperture ? object->aperture->GetRadius() : 0.0;
        // An oversized aperture or a coordinate that is not a number leaves
        // the box to the other objects.
        bool valid = std::isfinite(r) && r <= 20 * dotsPerInch && std::isfinite(object->a) &&
                     std::isfinite(object->b) && std::isfinite(object->c) && std::isfinite(object->d) &&
                     std::isfinite(object->radius);
        if (!valid) {
            // The log names the first ten objects left out, so that a file full of them does not
            // flood it.
            if (skipped++ < 10) DebugPrintf("Gerber: object %d left out of the bounding box (extent %g)\r\n", index, r);
            continue;
        }
        if (object->kind == kObjectArc) {
            double offsetMinX, offsetMaxX, offsetMinY, offsetMaxY;
            bool answered = object->interpolation == 1
                                ? ArcExtentsUp(&offsetMinX, &offsetMaxX, &offsetMinY, &offsetMaxY, object->radius,
                                               object->d, object->c)
                                : ArcExtentsDown(&offsetMinX, &offsetMaxX, &offsetMinY, &offsetMaxY, object->radius,
                                                 object->d, object->c);
            if (!answered) continue;
            // The extents are relative to the arc's centre, so a and b bring them into the layer,
            // and the aperture's radius widens them on each side.
            maxX = std::max(maxX, object->a + offsetMaxX + r);
            minX = std::min(minX, object->a + offsetMinX - r);
            maxY = std::max(maxY, object->b + offsetMaxY + r);
            minY = std::min(minY, object->b + offsetMinY - r);
        } else {
            // Both ends count, each widened by the aperture: a draw from x = 100 to 300 with r =
            // 10 covers 90 to 310. A flash has equal ends and gives its own extent.
            maxX = std::max({maxX, object->a + r, object->c + r});
            minX = std::min({minX, object->a - r, object->c - r});
            maxY = std::max({maxY, object->b + r, object->d + r});
            minY = std::min({minY, object->b - r, object->d - r});
        }
    }
}
