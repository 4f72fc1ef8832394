/*
 * Turns aperture and macro definitions from the layer's current block into aperture objects. A
 * standard shape enters the standard list at once as a pair, under its D code and the negated
 * code. A macro definition stays unevaluated: each primitive becomes a template in the macro list,
 * with its arithmetic kept as text. An aperture that names a macro copies the matching templates,
 * evaluates their text with its own parameters and chains the copies, so the macro has to be read
 * first.
 */
#include <cstring>
#include <string>

#include "app/core/DebugLog.h"
#include "app/gerber/ApertureOrbround.h"
#include "app/gerber/AperturePolygon.h"
#include "app/gerber/ApertureRectangle.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/TCalcClassGerber.h"

namespace {

constexpr int kMaxInstanceParameters = 28;
constexpr int kMaxPieceLength = 254;
constexpr size_t kMaxPendingVariableText = 1024;
constexpr size_t kMaxModifierRead = 20479;
// Apertures a layer may hold: a hundred thousand, plus 16 per byte read
// (a macro instance makes one aperture per primitive of its macro).
constexpr int64_t kBaseApertureLimit = 100000;
constexpr int64_t kAperturesPerByte = 16;
// Macro text evaluated for instances: four million characters, plus 256 per
// byte read.  A macro defined many times over under one name and instanced
// often would otherwise keep the reader busy for hours.
constexpr int64_t kBaseMacroWork = 4000000;
constexpr int64_t kMacroWorkPerByte = 256;

// Reads parameters separated by X and gives both copies the same values: "0.5X0.2" yields two, and
// a missing first number yields a count of 0.
template <class T>
void DefineStandard(Gerber& layer, int dCode) {
    double values[Aperture::kMaxParameters];
    int count = 0;
    double value = layer.ReadNumber();
    if (!layer.NumberMissing()) {
        values[count++] = value;
        while (count < Aperture::kMaxParameters && layer.At("X")) {
            layer.NextChar();
            value = layer.ReadNumber();
            if (layer.NumberMissing()) break;
            values[count++] = value;
        }
    }
    T* positive = layer.NewAperture<T>();
    T* negative = layer.NewAperture<T>();
    // The codes are set before the append because AppendAperture indexes the standard list by D
    // code. That index keeps the first aperture of a code, so a later definition does not replace
    // it in FindAperture.
    positive->dCode = dCode;
    negative->dCode = -dCode;
    positive->SetParameters(values, count);
    negative->SetParameters(values, count);
    layer.AppendAperture(layer.standardList, positive);
    layer.AppendAperture(layer.standardList, negative);
}

}  // namespace

bool Gerber::ApertureRoomLeft() {
    // Macro templates count here as well as selectable apertures, since apertures_ owns both.
    // After 1,000 bytes read the limit is 100,000 + 16 * 1,000 = 116,000.
    int64_t limit = kBaseApertureLimit + kAperturesPerByte * bytesRead_;
    if (static_cast<int64_t>(apertures_.size()) < limit) return true;
    if (!stopReading_) {
        failed = 1;
        errorText = "too many apertures for the size of the file (line " + std::to_string(blockLine_ + 1) + ")";
        DebugPrintf("Gerber: %s\r\n", errorText.c_str());
        stopReading_ = true;
    }
    return false;
}

void Gerber::DefineAperture() {
    if (NextChar() != 'D') return;
    int dCode = ReadInt();
    if (!ApertureRoomLeft()) return;
    // The comma is part of the test, so a macro whose name merely starts with one of these
    // letters, such as "C1", goes on to the name lookup.
    if (At("C,") || At("R,") || At("O,") || At("P,")) {
        char letter = NextChar();
        NextChar();
        switch (letter) {
            case 'C':
                DefineStandard<apCircle>(*this, dCode);
                break;
            case 'R':
                DefineStandard<apRectangle>(*this, dCode);
                break;
            case 'O':
                DefineStandard<apOrbround>(*this, dCode);
                break;
            default:
                DefineStandard<apRegularPolygon>(*this, dCode);
                break;
        }
        return;
    }
    const std::string macroName = ReadName();
    double values[kMaxInstanceParameters + 1] = {};
    int count = 0;
    if (At(",")) {
        NextChar();
        double value = ReadNumber();
        if (!numberMissing_) {
            values[count++] = value;
            while (count < kMaxInstanceParameters && At("X")) {
                NextChar();
                value = ReadNumber();
                if (numberMissing_) break;
                values[count++] = value;
            }
        }
    }
    // One calculator serves the whole instance, so a variable set ahead of one primitive still
    // holds in the primitives after it.
    TCalcClassGerber calc(nullptr, 0);
    calc.SetParameters(values, count);
    Aperture* previous = nullptr;
    for (Aperture* macro = macroList.head; macro; macro = macro->next) {
        if (macro->macroName != macroName) continue;
        if (!ApertureRoomLeft()) return;
        // Work is charged by text length before anything is evaluated, and the total runs on over
        // all instances of the layer. With 10,000 bytes read the budget is 4,000,000 + 256 *
        // 10,000 = 6,560,000 characters.
        macroWork_ += static_cast<int64_t>(macro->modifierText.size() + macro->variableText.size());
        if (macroWork_ > kBaseMacroWork + kMacroWorkPerByte * bytesRead_) {
            if (!stopReading_) {
                failed = 1;
                errorText =
                    "too much macro arithmetic for the size of the file (line " + std::to_string(blockLine_ + 1) + ")";
                DebugPrintf("Gerber: %s\r\n", errorText.c_str());
                stopReading_ = true;
            }
            return;
        }
        Aperture* primitive = NewMacroPrimitive(macro->primitiveCode);
        primitive->CopyTemplate(*macro);
        primitive->nextPrimitive = nullptr;
        // Only the first primitive carries the D code, so a lookup of that code finds the head of
        // the chain and nextPrimitive leads to the rest.
        if (previous) {
            primitive->dCode = -1;
            previous->nextPrimitive = primitive;
        } else {
            primitive->dCode = dCode;
        }
        EvaluatePrimitive(calc, primitive);
        AppendAperture(standardList, primitive);
        previous = primitive;
    }
    if (!previous && !stopReading_)
        Warn("D" + std::to_string(dCode) + " names the macro '" + macroName +
             "', which the file does not define before it: D" + std::to_string(dCode) + " is not defined");
}

void Gerber::EvaluatePrimitive(TCalcClassGerber& calc, Aperture* primitive) {
    // Variable lines first: an assignment holds for everything after it.
    const std::string& variables = primitive->variableText;
    for (size_t start = 0; start < variables.size();) {
        size_t end = variables.find('\n', start);
        if (end == std::string::npos) end = variables.size();
        if (end > start) {
            std::string line = variables.substr(start, std::min(end - start, static_cast<size_t>(kMaxPieceLength)));
            double ignored = 0.0;
            calc.Evaluate(line.c_str(), &ignored);
        }
        start = end + 1;
    }
    const std::string& modifiers = primitive->modifierText;
    if (modifiers.empty()) return;
    std::vector<double> values;
    // Each piece between commas becomes one parameter: "1,$1,0" gives 1, 0.5 and 0 when the
    // instance's first parameter is 0.5.
    for (size_t start = 0;;) {
        size_t end = modifiers.find(',', start);
        if (end == std::string::npos) end = modifiers.size();
        if (values.size() >= static_cast<size_t>(Aperture::kMaxParameters)) {
            DebugPrintf("Gerber: line %d: macro %s primitive has more than %d modifiers; the rest is ignored\r\n",
                        blockLine_ + 1, primitive->macroName.c_str(), Aperture::kMaxParameters);
            Warn("a macro primitive has more modifiers than an aperture holds; the rest is ignored");
            break;
        }
        std::string piece = modifiers.substr(start, std::min(end - start, static_cast<size_t>(kMaxPieceLength)));
        double value = 0.0;
        // A piece that fails to evaluate counts as 0 but still takes its place, so the modifiers
        // after it keep their positions.
        if (!calc.Evaluate(piece.c_str(), &value)) value = 0.0;
        values.push_back(value);
        if (end >= modifiers.size()) break;
        start = end + 1;
    }
    primitive->SetParameters(values.data(), static_cast<int>(values.size()));
}

void Gerber::DefineMacro() {
    const std::string macroName = ReadName();
    NextChar();  // the "*" after the name
    std::string pendingVariables;
    const char* block = block_.get();
    const int end = static_cast<int>(std::strlen(block));
    auto findStar = [&](int from) {
        const void* star = std::memchr(block + from, '*', static_cast<size_t>(end - from));
        return star ? static_cast<int>(static_cast<const char*>(star) - block) : -1;
    };
    while (readPosition_ < end) {
        // Assignments gather until a primitive takes them, one per line because EvaluatePrimitive
        // splits at the newline. Text beyond 1024 characters is dropped, while the read position
        // still passes the whole statement.
        if (block[readPosition_] == '$') {
            int star = findStar(readPosition_);
            int lineEnd = star < 0 ? end : star;
            size_t room = kMaxPendingVariableText - std::min(pendingVariables.size(), kMaxPendingVariableText);
            pendingVariables.append(block + readPosition_,
                                    std::min(static_cast<size_t>(lineEnd - readPosition_), room));
            if (pendingVariables.size() < kMaxPendingVariableText) pendingVariables += '\n';
            readPosition_ = star < 0 ? end : star + 1;
            continue;
        }
        int code = ReadInt();
        NextChar();  // the "," after the code
        int star = findStar(readPosition_);
        // Codes below 1 make no template: the statement is skipped up to its "*", and assignments
        // gathered before it stay pending for the next primitive.
        if (code < 1) {
            if (star < 0) return;
            readPosition_ = star + 1;
            continue;
        }
        // A primitive without a closing "*" or without modifiers ends the definition; the
        // templates made before it stay in the macro list.
        if (star < 0 || star == readPosition_) return;
        if (!ApertureRoomLeft()) return;
        if (!IsMacroPrimitiveCode(code))
            Warn("macro '" + macroName + "' has a primitive of code " + std::to_string(code) +
                 ", which is no primitive of the format: it draws nothing");
        Aperture* macro = NewMacroPrimitive(code);
        macro->macroName = macroName;
        macro->primitiveCode = code;
        macro->variableText = pendingVariables.substr(0, Aperture::kMaxVariableText);
        size_t length = std::min(static_cast<size_t>(star - readPosition_), kMaxModifierRead);
        macro->modifierText.assign(block + readPosition_,
                                   std::min(length, static_cast<size_t>(Aperture::kMaxModifierText)));
        AppendAperture(macroList, macro);
        // Each assignment goes with one template only. Repeated for the next primitive, one such
        // as $1=$1+1 would take effect twice, as the calculator keeps its variables.
        pendingVariables.clear();
        readPosition_ = star + 1;
    }
}
