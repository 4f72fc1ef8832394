/*
 * Interprets program texts and keeps their feed length and run time under the text's hash, so a
 * text seen before costs a lookup instead of a run of the interpreter. Both public functions fetch
 * texts from the slots and go through MeasureText.
 */
#include "app/mainwindow/ProgramMeasures.h"

#include <functional>
#include <string>
#include <unordered_map>

#include "app/machine/TGCode.h"
#include "app/writers/ProgramAssembly.h"

namespace {

struct TextMeasure {
    double feedLengthIn = 0;
    double seconds = 0;
};

// Measures by the text's hash; a job's set is a few dozen programs, so the
// table is emptied when it grows beyond a few sets.
constexpr size_t kKeptMeasures = 256;

std::unordered_map<size_t, TextMeasure>& KnownMeasures() {
    static std::unordered_map<size_t, TextMeasure> known;
    return known;
}

TextMeasure MeasureText(const std::string& text) {
    const size_t key = std::hash<std::string>{}(text);
    auto& known = KnownMeasures();
    if (const auto found = known.find(key); found != known.end()) return found->second;
    TextMeasure measure;
    TGCode code;
    // A text that cannot be interpreted or timed keeps zeros, and these are stored as well, so it
    // is not tried again while the table lasts.
    if (code.InterpretText(text) && code.EstimateTime()) {
        measure.feedLengthIn = code.Totals().feedLength;
        measure.seconds = code.Totals().seconds;
    }
    if (known.size() >= kKeptMeasures) known.clear();
    known.emplace(key, measure);
    return measure;
}

}  // namespace

double MeasuredMinutes(const ProgramSlots& slots, int32_t code) {
    const std::string* text = slots.Text(code);
    // 90 seconds give 1.5.
    return text ? MeasureText(*text).seconds / 60 : -1;
}

bool MeasureWrittenPrograms(const ProgramSlots& slots, std::vector<InfoProgram>& programs) {
    programs.clear();
    // The list is already empty here, so a busy interpreter leaves no old measures with the
    // caller.
    if (ProcessInterpreterUse::Busy()) return false;
    for (const ProcessInfo& process : kProcesses) {
        const std::string* text = slots.Text(process.code);
        if (!text) continue;
        const TextMeasure measure = MeasureText(*text);
        const bool rubout = process.code == kProcessRuboutTop || process.code == kProcessRuboutBottom;
        programs.push_back({process.side, rubout, measure.feedLengthIn, measure.seconds});
    }
    return true;
}
