/*
 * Turns one ODB++ step folder into Gerber, Excellon and pick-and-place files that carry the step's
 * name. SurveyStep runs first: it fills the shared matrix layer table, then sorts the layer
 * folders by the files they hold into a list of conversions and notes. ConvertStep walks that list
 * with a single TODBpp, so counts and diagnostics add up over the whole step and a layer's share
 * is the difference between two readings. If no outline layer has drawn anything, the step's
 * profile is converted last as the outline. Problems end up as notes in the optional report and
 * seldom stop the run.
 */
#include "app/odbpp/OdbStepConversion.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <new>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/FolderWalks.h"
#include "app/core/PathParts.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbImport.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/TODBpp.h"

namespace {

// The first folder named `name` (ASCII case ignored) depth first below root;
// empty when there is none.
std::string FindFolderBelow(const char* root, const char* name) {
    // Callers pass step and job paths on unchecked, so a null or empty root counts as "not found"
    // here.
    if (!root || !*root) return {};
    // The search writes a C string into this buffer of PATH_MAX bytes; the resize below cuts it at
    // the terminator, since the string would otherwise keep its trailing NULs and spoil paths
    // joined to it.
    std::string found(PATH_MAX, '\0');
    if (!FindFolderRecursive(root, "*", name, nullptr, PATH_MAX, found.data(), kFolderSearchDepthLimit)) return {};
    found.resize(std::char_traits<char>::length(found.c_str()));
    return found;
}

// The second root is searched only when the first yields nothing, so a folder below the step wins
// over one of the same name elsewhere in the job.
std::string FindFolderBelowEither(const char* first, const char* second, const char* name) {
    std::string found = FindFolderBelow(first, name);
    return found.empty() ? FindFolderBelow(second, name) : found;
}

// Step "pcb" with the rest "top.GTL" gives "pcb_top.GTL" in the output folder; a null folder is
// joined as an empty path.
std::string OutputName(const char* outputFolder, const std::string& stepName, const std::string& rest) {
    return JoinPath(outputFolder ? outputFolder : "", stepName + "_" + rest);
}

// A layer the matrix types DRILL, or one named as the drill layer where the
// matrix gives no type.
bool IsDrillLayer(const MatrixLayerRecord* row, const std::string& extension) {
    // A type in the matrix outweighs the extension: a row typed SIGNAL is no drill layer even with
    // ".TXT", while a missing row or a blank type leaves the decision to the extension.
    return row && row->type[0] ? EqualsNoCase(row->type, "DRILL") : EqualsNoCase(extension, ".TXT");
}

// A layer the import puts on the board when its files are there: its
// components, its holes or its image in a slot of the output set.
bool TakenByTheImport(const MatrixLayerRecord* row, const std::string& extension) {
    return (row && EqualsNoCase(row->type, "COMPONENT")) || IsDrillLayer(row, extension) ||
           TakesAnOutputSlot(extension);
}

}  // namespace

std::string FindLayerMatrixFile(const char* stepPath, const char* jobRoot) {
    const std::string folder = FindFolderBelowEither(stepPath, jobRoot, "matrix");
    if (folder.empty()) return {};
    const std::string file = OdbPath({folder, "matrix"});
    return OdbFileExists(file) ? file : std::string();
}

bool SurveyStep(const char* stepPath, const char* jobRoot, StepSurvey& survey) {
    // Starts from an empty survey, so one that is reused carries no layers or folders over from an
    // earlier step.
    survey = StepSurvey{};
    survey.layersFolder = FindFolderBelow(stepPath, "layers");
    if (survey.layersFolder.empty()) return false;
    FindDataUtf8 record;
    Utf8FindHandle search = FindFirstEntry(JoinPath(survey.layersFolder, "*.*").c_str(), &record);
    if (!search) return false;
    // The names are gathered before any folder is looked into, because the full list is needed
    // again at the end to find matrix rows that have no folder.
    std::vector<std::string> folders;
    do {
        // Plain files and the "." and ".." entries match the pattern too and must not become
        // layers.
        if ((record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(record.fileName))
            folders.emplace_back(record.fileName);
    } while (FindNextEntry(search, &record));
    FindCloseEntry(search);

    // The matrix has to be read before the loop below, which looks up a row for each folder name.
    survey.matrixFolder = FindFolderBelowEither(stepPath, jobRoot, "matrix");
    if (!survey.matrixFolder.empty()) ReadMatrix(survey.matrixFolder.c_str());
    ComputeSignalRowRange();
    survey.edaFolder = FindFolderBelow(stepPath, "eda");

    for (const std::string& name : folders) {
        StepLayer layer;
        layer.name = name;
        bool byName = false;
        layer.extension = LayerFileExtension(name.c_str(), &byName);
        if (byName)
            layer.note = "layer '" + name + "' takes the slot of its name (" + layer.extension +
                         "): the matrix gives no layer type";
        const MatrixLayerRecord* row = FindMatrixLayer(name.c_str());
        if (row) {
            // A blank context counts as BOARD: SIGNAL with no context is a signal layer of the
            // board, SIGNAL with the context MISC is not.
            layer.signal =
                EqualsNoCase(row->type, "SIGNAL") && (!row->context[0] || EqualsNoCase(row->context, "BOARD"));
            layer.negative = row->negative;
        }
        // The order of the tests below decides when a folder holds several files: features with
        // tools is a drill layer even if components exists, and components wins over features that
        // have no tools.
        const std::string features = OdbPath({survey.layersFolder, name, "features"});
        const std::string components = OdbPath({survey.layersFolder, name, "components"});
        const bool hasFeatures = OdbFileExists(features);
        const bool hasTools = OdbFileExists(OdbPath({survey.layersFolder, name, "tools"}));
        // The holes' sizes come from the features' symbols, so a drill layer
        // that lost its tools file still gives them all.
        const bool drill = hasFeatures && (hasTools || IsDrillLayer(row, layer.extension));
        std::string span;
        if (drill) {
            layer.conversion = LayerConversion::Drill;
            layer.inputPath = features;
            // A layer has room for one note, so this replaces one set above about its slot, and a
            // partial span replaces this one in turn.
            if (!hasTools)
                layer.note = "drill layer '" + name +
                             "' has no tools file: its holes are read with the sizes of its features' symbols";
            // Holes of a blind or buried span are no through holes.
            if (IsPartialDrillSpan(name.c_str(), span)) {
                // inputPath stays set on this skip. ConvertStep reads an empty inputPath on a
                // skipped signal layer as a missing features file, and would otherwise add that
                // note as well.
                layer.conversion = LayerConversion::Skip;
                layer.note = "drill layer '" + name + "' spans " + span +
                             ", not the whole stack: its holes are not imported as through holes";
            }
        } else if (OdbFileExists(components)) {
            layer.conversion = LayerConversion::Components;
            layer.inputPath = components;
        } else if (hasFeatures) {
            layer.conversion = LayerConversion::Features;
            layer.inputPath = features;
        } else if (!layer.signal && row && TakenByTheImport(row, layer.extension)) {
            // Signal layers are left out of this branch because ConvertStep writes their note
            // itself; the conversion keeps its default, Skip.
            layer.note = "layer '" + name + "' has no " +
                         (EqualsNoCase(row->type, "COMPONENT") ? "components" : "features") +
                         " file: nothing of it is imported";
        }
        survey.layers.push_back(std::move(layer));
    }
    // A layer of the matrix the import would take, without its folder.
    const MatrixLayerTable& table = LayerTable();
    for (int i = 0; i < table.count; ++i) {
        const MatrixLayerRecord& row = table.layers[i];
        // Case is ignored, so a matrix row "TOP" is matched by a folder "top" and is not reported
        // as missing.
        const bool listed = std::any_of(folders.begin(), folders.end(),
                                        [&](const std::string& folder) { return EqualsNoCase(folder, row.name); });
        if (listed || !TakenByTheImport(&row, LayerFileExtension(row.name))) continue;
        // The entry keeps the defaults Skip, no input and not signal, so ConvertStep does nothing
        // for it but pass on the note.
        StepLayer layer;
        layer.name = row.name;
        layer.note = "layer '" + layer.name + "' of the matrix has no folder in the step: nothing of it is imported";
        survey.layers.push_back(std::move(layer));
    }
    return true;
}

bool ConvertStep(const char* stepName, const char* stepPath, const char* outputFolder, const char* jobRoot,
                 StepConversionReport* report) {
    const std::string step = !stepName ? "X" : !*stepName ? "N" : stepName;
    StepSurvey survey;
    if (!SurveyStep(stepPath, jobRoot, survey)) return false;
    // The clock starts after the survey, so the time logged at the end leaves out the folder
    // searches and the reading of the matrix.
    const auto start = std::chrono::steady_clock::now();

    // Running out of memory for the converter object makes the step fail with false instead of an
    // exception.
    std::unique_ptr<TODBpp> converter(new (std::nothrow) TODBpp);
    if (!converter) return false;
    ReadJobInfo(*converter, survey.matrixFolder.empty() ? nullptr : survey.matrixFolder.c_str(),
                survey.layersFolder.c_str());
    const std::string fonts = FindFolderBelow(jobRoot, "fonts");
    const std::string standardFont = fonts.empty() ? std::string() : OdbPath({fonts, "standard"});
    // The font path is set only for a file that exists; otherwise it is the empty string.
    converter->standardFontPath = !standardFont.empty() && OdbFileExists(standardFont) ? standardFont : "";
    converter->symbolsPath = FindFolderBelowEither(stepPath, jobRoot, "Symbols");

    // Loaded into the same converter ahead of the layers and without an output file. The result is
    // ignored: a step whose EDA data does not load is still converted.
    if (!survey.edaFolder.empty()) {
        const std::string data = OdbPath({survey.edaFolder, "data"});
        if (OdbFileExists(data)) converter->LoadFile(data.c_str(), nullptr, kLoadEdaData, nullptr);
    }

    // Kept apart from the report, which may be null, because the return value depends on it.
    int count = 0;
    bool hasOutline = false;
    // A layer with a record that could not be read, or a feature left out,
    // was not read whole: its name and the first unread record (as the
    // notes name a record, else its diagnostics line, else the layer's
    // first) become one note, with how many more lines the debug log holds.
    // `to` ends the layer's first pass.
    struct LayerMarks {
        // Length of the diagnostics text when the layer starts, which is the offset of the layer's
        // own first line.
        int32_t diagnostics;
        // Running totals of the whole step; a layer had a problem if either has changed since.
        int64_t unread, skipped;
    };
    // Call it right before a layer's loads: it also resets the first unread record, which would
    // otherwise still point at an earlier layer.
    auto mark = [&]() {
        converter->firstUnreadAt = -1;
        converter->firstUnreadNote.clear();
        return LayerMarks{converter->diagLength, converter->unreadRecords, converter->counts.skipped};
    };
    auto noteProblems = [&](const std::string& layer, const LayerMarks& before, int32_t to) {
        if (!report || (converter->unreadRecords == before.unread && converter->counts.skipped == before.skipped))
            return;
        // With no unread record the offset is -1, which is below any start offset, so the quote
        // falls back to the first line of this layer.
        const int32_t at =
            converter->firstUnreadAt >= before.diagnostics ? converter->firstUnreadAt : before.diagnostics;
        int lines = 0;
        for (int32_t i = before.diagnostics; i < to; ++i) lines += converter->diagnostics[i] == '\n';
        // The offset can lie past `to` when the first unread record was met in a second drill
        // pass; the length is then held at 0 and the quote is empty unless the converter left a
        // note.
        std::string_view first(converter->diagnostics + at, static_cast<size_t>(std::max(to - at, 0)));
        first = first.substr(0, first.find_first_of("\r\n"));
        if (!converter->firstUnreadNote.empty()) first = converter->firstUnreadNote;
        // Quotes at most 200 bytes: a line of 250 is cut to 200 and gets "...". Three diagnostics
        // lines add "(2 more lines in the log)", the quoted one not being counted.
        std::string note = "layer '" + layer + "' not read whole: " + std::string(first.substr(0, 200));
        if (first.size() > 200) note += "...";
        if (lines > 1) note += " (" + std::to_string(lines - 1) + " more lines in the log)";
        report->notes.push_back(std::move(note));
    };
    auto converted = [&](const char* kind, const std::string& path) {
        ++count;
        if (report) report->files.emplace_back(kind, path);
    };
    const std::string profile = OdbPath({stepPath ? stepPath : "", "profile"});
    // Looked up once, as it decides both whether negative layers can be drawn and whether the
    // profile can stand in for a missing outline.
    const bool hasProfile = OdbFileExists(profile);
    for (const StepLayer& layer : survey.layers) {
        const char* input = layer.inputPath.c_str();
        const char* name = layer.name.c_str();
        if (report && !layer.note.empty()) report->notes.push_back(layer.note);
        // Emptied for each layer, so that what the converter notes during this pass is reported
        // under this layer's name at the end of the loop body.
        converter->notes.clear();
        const LayerMarks before = mark();
        switch (layer.conversion) {
            case LayerConversion::Drill: {
                // One features file is read twice, once for each kind of hole. Layer "drill" with
                // ".TXT" in step "pcb" gives pcb_drill_plated.TXT and pcb_drill_non_plated.TXT,
                // and either may succeed without the other.
                const std::string plated = OutputName(outputFolder, step, layer.name + "_plated" + layer.extension);
                const std::string nonPlated =
                    OutputName(outputFolder, step, layer.name + "_non_plated" + layer.extension);
                if (converter->LoadFile(input, plated.c_str(), kLoadDrillPlated, name)) converted("excellon", plated);
                // The second pass reads the same file again: its lines repeat.
                const int32_t firstPass = converter->diagLength;
                if (converter->LoadFile(input, nonPlated.c_str(), kLoadDrillNonPlated, name))
                    converted("excellon", nonPlated);
                // The totals compared cover both passes, while the lines quoted and counted stop
                // at the end of the first.
                noteProblems(layer.name, before, firstPass);
                break;
            }
            case LayerConversion::Components: {
                const std::string list = OutputName(outputFolder, step, layer.name + "_Pick&Place.CSV");
                if (converter->LoadFile(input, list.c_str(), kLoadComponents, name)) converted("pnp", list);
                noteProblems(layer.name, before, converter->diagLength);
                break;
            }
            case LayerConversion::Features: {
                // Without a profile there is no area to subtract the features from, so the layer
                // is dropped before an output file is named.
                if (layer.negative && !hasProfile) {
                    if (report)
                        report->notes.push_back("layer '" + layer.name +
                                                "' is negative in the matrix and the step has no profile to take "
                                                "its image from: not imported");
                    break;
                }
                const std::string gerber = OutputName(outputFolder, step, layer.name + layer.extension);
                // The feature count runs on over all layers; if it is unchanged after the load,
                // this layer drew nothing.
                const int64_t drawnBefore = converter->counts.features;
                // A negative layer is the profile's area less its features.
                converter->negativeProfilePath = layer.negative ? profile : std::string();
                const bool loaded = converter->LoadFile(input, gerber.c_str(), kLoadFeatures, name);
                // Must be cleared again, or the path would still be set for later loads by this
                // converter, including that of the profile itself.
                converter->negativeProfilePath.clear();
                noteProblems(layer.name, before, converter->diagLength);
                // Skipped features rule this note out because noteProblems has already reported
                // them, and a negative layer gets its image from the profile even with no features
                // of its own.
                if (report && layer.signal && !layer.negative && converter->counts.features == drawnBefore &&
                    converter->counts.skipped == before.skipped)
                    report->notes.push_back("layer '" + layer.name +
                                            "' is a signal layer that holds no feature: no copper of it is imported");
                // A load that reports success but leaves no file is not counted or listed.
                if (!loaded || !OdbFileExists(gerber)) break;
                // Only an outline that draws something is the board's outline;
                // an empty one would take the outline slot from the profile.
                if (EqualsNoCase(layer.extension, ".GM1")) {
                    if (converter->counts.features == drawnBefore) {
                        // The file is deleted and hasOutline stays false, so the profile can still
                        // supply the outline after the loop.
                        RemoveFile(gerber.c_str());
                        break;
                    }
                    hasOutline = true;
                }
                converted("gerber", gerber);
                break;
            }
            case LayerConversion::Skip:
                // The empty input path tells a signal layer that lacks its files from one skipped
                // for its drill span, which already has a note.
                if (report && layer.signal && layer.inputPath.empty())
                    report->notes.push_back("layer '" + layer.name +
                                            "' is a signal layer without a features file: no copper of it is imported");
                break;
        }
        if (report)
            for (const std::string& note : converter->notes)
                report->notes.push_back("layer '" + layer.name + "' " + note);
    }
    if (!hasOutline && hasProfile) {
        const std::string outline = OutputName(outputFolder, step, "profile.GM1");
        // The profile is loaded outside the loop, so it needs its own marks and emptied notes;
        // otherwise the last layer's would be reported as the profile's.
        const LayerMarks before = mark();
        converter->notes.clear();
        if (converter->LoadFile(profile.c_str(), outline.c_str(), kLoadFeatures, "ODB++ profile"))
            converted("gerber", outline);
        noteProblems("profile", before, converter->diagLength);
        if (report)
            for (const std::string& note : converter->notes) report->notes.push_back("the profile " + note);
    }
    if (report) {
        // These totals overwrite what the report held, while files, notes and the diagnostics line
        // count are added to it, so a caller should pass a fresh report for each step.
        report->features = converter->counts.features;
        report->skipped = converter->counts.skipped;
        report->holes = converter->counts.holes;
        report->slots = converter->counts.slots;
        report->skippedHoles = converter->counts.skippedHoles;
        // Counts the lines of the whole step, including those that repeat in the second pass of a
        // drill layer.
        for (int32_t i = 0; i < converter->diagLength; ++i)
            if (converter->diagnostics[i] == '\n') ++report->diagnostics;
    }
    // Has to come before the reset below, since the text belongs to the converter.
    if (converter->diagLength > 0) {
        DebugPrintf("ODB++ conversion diagnostics:\r\n");
        DebugLogWrite(converter->diagnostics, converter->diagLength);
    }
    // Freed before the clock is read, so the logged time includes tearing the converter down.
    converter.reset();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    DebugPrintf("ODB2Gerber %i files %ims\r\n", count, static_cast<int>(elapsed));
    return count > 0;
}
