/*
 * Imports an ODB++ job through a host that owns the objects. The job is prepared, its step headers
 * are read, and the first step that no other places becomes the top. That step is converted to
 * files and imported, then its repeats are expanded recursively with a frame that carries
 * positions down the levels. Each repeat entry is converted once as a template, which the host
 * copies to every position and deletes at the end. One context carries templates, notes and counts
 * through the recursion; the step placement lives outside it and must be set before a conversion
 * and cleared after.
 */
#include "app/odbpp/OdbImport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>
#include <numbers>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/NumberText.h"
#include "app/core/PathParts.h"
#include "app/core/WorkFolder.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbPrepare.h"
#include "app/odbpp/StepPlacement.h"

namespace {

// Longest part of a header line that is read, in bytes; the rest of the line is ignored.
constexpr int kMaxHeaderLine = 511;
constexpr int kMaxEntryName = 127;

// The slot extensions; empty: always empty.
constexpr const char* kSlotExtensions[kOdbOutputSlots] = {
    ".GTL", ".GBL", ".GM1", ".GM2", ".TXT", ".TXT", ".TXT", ".TXT", ".TXT", ".TXT", ".TXT", ".TXT", ".GTP", ".GBP",
    "",     ".Gmt", ".Gmb", ".Gdt", ".Gdb", ".GTO", ".GBO", ".GTS", ".GBS", "",     "",     "",     "",     ".CSV",
};

// x' = a·x + b·y + c, y' = d·x + e·y + f.
struct Affine {
    // The defaults are the identity, so Affine{} changes nothing.
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    static Affine Translation(double x, double y) { return {1, 0, x, 0, 1, y}; }
    static Affine MirrorX() { return {-1, 0, 0, 0, 1, 0}; }
    // Clockwise by the angle in degrees.
    static Affine Rotation(double degrees) {
        // At 90 degrees cs is 0 and sn is 1, so the point (1, 0) goes to (0, -1), which is
        // clockwise with Y upwards.
        const double r = degrees * std::numbers::pi / 180.0, cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, 0, -sn, cs, 0};
    }
    // This after `B` (B applied first).
    Affine operator*(const Affine& B) const {
        // Order matters: Translation(5, 0) * Rotation(90) sends (1, 0) first to (0, -1), then to
        // (5, -1).
        return {a * B.a + b * B.d, a * B.b + b * B.e, a * B.c + b * B.f + c,
                d * B.a + e * B.d, d * B.b + e * B.e, d * B.c + e * B.f + f};
    }
    // The tolerance lets the rounding left by a full turn count as no turn. A half turn has b and
    // d near 0 as well, so the signs of a and e are what catch it.
    bool Turns() const { return std::fabs(b) > 1e-12 || std::fabs(d) > 1e-12 || a < 0 || e < 0; }
};

// The state of one import, passed down.
struct ImportContext {
    OdbImportHost& host;
    std::string jobRoot;
    // Must not grow or be reordered during the expansion: repeat entries refer to steps by index,
    // and references into this vector are held across the recursion.
    std::vector<OdbStepRecord> steps;
    int top = -1;
    OdbImportResult result;
    std::string notes;  // summary lines of refusals and missing copies
    // Templates by (step, entry): converted once, copied everywhere, removed
    // at the end.
    std::map<std::pair<int, int>, OdbTemplate> templates;
    std::vector<int> path;  // the steps being expanded, outermost first
    bool turnedNesting = false;
};

void Note(ImportContext& context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Note(ImportContext& context, const char* format, ...) {
    // A note longer than 1023 bytes is cut, not refused.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    context.notes += text;
    DebugPrintf("%s", text);
}

// Converts one step into a new output folder and imports the files.
bool ImportOdbStep(ImportContext& context, int stepIndex, OdbTemplate& made) {
    made = OdbTemplate{};
    const std::string& name = context.steps[static_cast<size_t>(stepIndex)].step.name;
    const std::string folder = context.host.OutputFolder(name);
    if (folder.empty()) return false;
    StepConversionReport report;
    if (!ConvertStep(name.c_str(), OdbPath({context.jobRoot, "steps", name}).c_str(), folder.c_str(),
                     context.jobRoot.c_str(), &report))
        return false;
    // The report's total includes holes, so they are taken out here: 10 skipped with 3 holes
    // counts as 7 features and 3 holes.
    context.result.skippedFeatures += report.skipped - report.skippedHoles;
    context.result.skippedHoles += report.skippedHoles;
    // A note whose text already stands somewhere in the collected notes is left out, so steps with
    // the same complaint list it once.
    for (const std::string& note : report.notes)
        if (context.notes.find(note) == std::string::npos) Note(context, "%s\r\n", note.c_str());
    context.host.StepConverted(name, folder, report);
    OdbOutputSet set;
    if (!FillOdbOutputSet(folder, set)) return false;
    return context.host.ImportOutputSet(set, made);
}

// Walks the repeat entries of one step. For each position it first goes down into the placed
// step's own repeats, then places a copy of that step's own content. The frame maps this step's
// coordinates, in inches, to those of the top step.
int ExpandStepRepeats(ImportContext& context, int stepIndex, const Affine& frame, int depth) {
    // Cycles are refused below by the path; this limit bounds nesting that is deep without being
    // circular.
    if (depth >= kMaxRepeatDepth) {
        ++context.result.refusedEntries;
        Note(context, "step '%s' is nested more than %i levels deep; not expanded\r\n",
             context.steps[static_cast<size_t>(stepIndex)].step.name.c_str(), kMaxRepeatDepth);
        return 0;
    }
    const OdbStepRecord& step = context.steps[static_cast<size_t>(stepIndex)];
    // Entry positions are in the parent's header unit: the factor is 1 for inches and 1/25.4 for
    // millimetres. The placed step's datum needs its own factor, as its header may use another
    // unit.
    const double toInch = step.MillimetresPerHeaderUnit() / 25.4;
    const double dpi = context.host.Resolution();
    int count = 0;
    for (size_t e = 0; e < step.repeats.size(); ++e) {
        const OdbRepeatEntry& entry = step.repeats[e];
        // The entry's name matched no step of the job, so there is nothing to place.
        if (entry.step < 0) continue;
        const OdbStepRecord& placed = context.steps[static_cast<size_t>(entry.step)];
        // Refused here so that it is counted and noted; the loops below would otherwise pass over
        // such an entry in silence.
        if (entry.nx < 1 || entry.ny < 1) {
            ++context.result.refusedEntries;
            Note(context, "step '%s' repeats '%s' %ix%i times; entry refused\r\n", step.step.name.c_str(),
                 entry.name.c_str(), entry.nx, entry.ny);
            continue;
        }
        // If A places B and B places A, the entry in B finds A on the path and is refused, which
        // stops endless recursion.
        if (std::find(context.path.begin(), context.path.end(), entry.step) != context.path.end()) {
            ++context.result.refusedEntries;
            Note(context, "step '%s' places '%s', which encloses it; entry refused\r\n", step.step.name.c_str(),
                 entry.name.c_str());
            continue;
        }
        // The placed step's content: datum to the origin, mirrored in X,
        // turned clockwise; positions in the parent's frame, inches.
        const double datumToInch = placed.MillimetresPerHeaderUnit() / 25.4;
        // The rightmost factor acts first. With the datum at (1, 1) inches, mirrored and turned by
        // 90, the point (2, 1) goes to (1, 0), then (-1, 0), then (0, 1).
        const Affine content = Affine::Rotation(entry.angle) * (entry.mirror ? Affine::MirrorX() : Affine{}) *
                               Affine::Translation(-placed.datumX * datumToInch, -placed.datumY * datumToInch);
        // The frame moves the positions of nested copies, but a copy's angle and mirror come from
        // its own entry alone. The flag keeps this note to one per import.
        if (frame.Turns() && !context.turnedNesting) {
            context.turnedNesting = true;
            Note(context, "steps nested in a turned or mirrored step keep their own orientation\r\n");
        }
        // The step stays on the path while its positions are expanded. Each early exit from the
        // loops below still reaches the matching pop_back.
        context.path.push_back(entry.step);
        for (int j = 0; j < entry.ny; ++j) {
            for (int i = 0; i < entry.nx; ++i) {
                // With x = 1, dx = 2 and i = 3 the shift is 7 header units. The frame then carries
                // it to the top step, so at.c and at.f are where the placed step's datum lands.
                const Affine at =
                    frame * Affine::Translation((entry.x + i * entry.dx) * toInch, (entry.y + j * entry.dy) * toInch);
                DebugPrintf("STEP \"%s\" -> \"%s\" copy(%d,%d)\n", step.step.name.c_str(), entry.name.c_str(), i, j);
                DebugPrintf(
                    "  X = %.4f in   Y = %.4f in   |   X = %.4f mm   Y = %.4f mm   ANGLE = %.2f   MIRROR=%s\n\n", at.c,
                    at.f, at.c * 25.4, at.f * 25.4, entry.angle, entry.mirror ? "YES" : "NO");
                count += ExpandStepRepeats(context, entry.step, at * content, depth + 1);

                // The key is the entry, not the placed step, because angle and mirror are set
                // before the conversion: two entries placing the same step at different angles
                // need separate templates.
                const auto key = std::make_pair(stepIndex, static_cast<int>(e));
                auto found = context.templates.find(key);
                if (found == context.templates.end()) {
                    SetStepPlacement(placed.datumX * datumToInch, placed.datumY * datumToInch, entry.angle,
                                     entry.mirror);
                    OdbTemplate made;
                    const bool imported = ImportOdbStep(context, entry.step, made);
                    // Cleared whether or not the import worked, so that this entry's turn does not
                    // reach a later conversion.
                    SetStepPlacement(0, 0, 0);
                    if (imported)
                        ++count;
                    else
                        Note(context, "step '%s' gave nothing to place\r\n", entry.name.c_str());
                    // A failed template is stored too, so the conversion is not tried again at
                    // every further position.
                    found = context.templates.emplace(key, made).first;
                }
                const OdbTemplate& source = found->second;
                if (source.items <= 0) {
                    // Nothing of its own to place: only nested steps make the
                    // further positions matter.
                    if (!placed.repeats.empty()) continue;
                    // The break leaves only the inner loop; setting j to ny ends the outer one as
                    // well.
                    j = entry.ny;
                    break;
                }
                // The last two values are the position in the host's resolution, with Y negated: 2
                // inches right and 1 inch up at 1000 dpi gives 2000 and -1000.
                OdbCopy copy{entry.name, at.c, at.f, entry.angle, entry.mirror, at.c * dpi, -at.f * dpi};
                // The room is checked before the copy is asked for; a copy the host itself refuses
                // is handled the same way.
                if (context.host.FreeItemCapacity() < source.items || !context.host.PlaceCopy(source, copy)) {
                    // The table is full: this entry's further copies are left out.
                    const int64_t missing = static_cast<int64_t>(entry.nx) * entry.ny - (int64_t{j} * entry.nx + i);
                    // The count includes the copy that just failed: with nx = 4, ny = 3, j = 1 and
                    // i = 2 it is 12 - 6 = 6. It is worked out in 64 bits because nx times ny may
                    // exceed an int.
                    context.result.missingCopies += static_cast<int>(std::min<int64_t>(missing, INT_MAX));
                    Note(context, "%lld copies of step '%s' not placed: the object table is full (%i items)\r\n",
                         static_cast<long long>(missing), entry.name.c_str(), context.host.ItemCapacity());
                    j = entry.ny;
                    break;
                }
                context.result.copies.push_back(copy);
                ++count;
            }
        }
        context.path.pop_back();
    }
    return count;
}

void AppendStepSummary(const OdbStepRecord& step, std::string& summary) {
    // Steps placed by another appear only as entries of the step that places them.
    if (step.referenced) return;
    char line[512];
    std::snprintf(line, sizeof line, " top step: '%s' \r\n", step.step.name.c_str());
    summary += line;
    for (size_t i = 0; i < step.repeats.size(); ++i) {
        std::snprintf(line, sizeof line, "   rep[%i]: '%s' %ix%i \r\n", static_cast<int>(i) + 1,
                      step.repeats[i].name.c_str(), step.repeats[i].nx, step.repeats[i].ny);
        summary += line;
    }
}

}  // namespace

// Reads line by line with one flag for being inside a STEP-REPEAT block. The datum and repeats are
// reset first, but the header unit is not: without a recognised UNITS line the record keeps the
// one it had. Keys must be directly followed by '=', which also keeps "X=" from matching
// "X_DATUM=".
bool ReadStepHeaderText(std::string_view text, OdbStepRecord& record) {
    record.datumX = record.datumY = 0;
    record.repeats.clear();
    bool inBlock = false;
    OdbRepeatEntry entry;
    for (std::string_view line : SplitOdbLines(text)) {
        line = TrimOdbLine(line.substr(0, kMaxHeaderLine));
        auto value = [&](size_t prefix) { return line.substr(prefix); };
        if (StartsWithNoCase(line, "X_DATUM=")) record.datumX = ReadLeadingNumber(value(8));
        if (StartsWithNoCase(line, "Y_DATUM=")) record.datumY = ReadLeadingNumber(value(8));
        if (!inBlock) {
            if (StartsWithNoCase(line, "UNITS=")) {
                if (EqualsNoCase(value(6), "MM")) record.headerMillimetresPerUnit = 1.0;
                if (EqualsNoCase(value(6), "INCH")) record.headerMillimetresPerUnit = 25.4;
            }
            if (StartsWithNoCase(line, "STEP-REPEAT")) {
                inBlock = true;
                // A fresh entry for each block, so a key left out takes its default and not the
                // previous block's value.
                entry = OdbRepeatEntry{};
            }
            // Repeat keys count only inside a block. Once in one, a '{' on its own line matches no
            // key and is passed over.
            continue;
        }
        if (StartsWithNoCase(line, "}")) {
            inBlock = false;
            // Blocks past the limit are still read to their closing brace, then dropped. A block
            // that is never closed adds no entry.
            if (record.repeats.size() < static_cast<size_t>(kMaxStepRepeats)) {
                DebugPrintf("DEBUG: #%i '%s', X:%.4f Y:%.4f dx:%.4f dy:%.4f nx:%i ny:%i ANG:%.3f MIR:%i\r\n ",
                            static_cast<int>(record.repeats.size()), entry.name.c_str(), entry.x, entry.y, entry.dx,
                            entry.dy, entry.nx, entry.ny, entry.angle, entry.mirror ? 1 : 0);
                record.repeats.push_back(entry);
            }
        } else if (StartsWithNoCase(line, "NAME=")) {
            entry.name = std::string(value(5).substr(0, kMaxEntryName));
        } else if (StartsWithNoCase(line, "X=")) {
            entry.x = ReadLeadingNumber(value(2));
        } else if (StartsWithNoCase(line, "Y=")) {
            entry.y = ReadLeadingNumber(value(2));
        } else if (StartsWithNoCase(line, "DX=")) {
            entry.dx = ReadLeadingNumber(value(3));
        } else if (StartsWithNoCase(line, "DY=")) {
            entry.dy = ReadLeadingNumber(value(3));
        } else if (StartsWithNoCase(line, "NX=")) {
            entry.nx = ReadDecimalInt(value(3));
        } else if (StartsWithNoCase(line, "NY=")) {
            entry.ny = ReadDecimalInt(value(3));
        } else if (StartsWithNoCase(line, "ANGLE=")) {
            entry.angle = ReadLeadingNumber(value(6));
        } else if (StartsWithNoCase(line, "MIRROR=YES")) {
            entry.mirror = true;
        }
    }
    // Values that are not finite count as 0.
    for (OdbRepeatEntry& e : record.repeats)
        for (double* v : {&e.x, &e.y, &e.dx, &e.dy, &e.angle})
            if (!std::isfinite(*v)) *v = 0;
    // A value that is not finite would spread through the matrices to each position worked out
    // from it.
    if (!std::isfinite(record.datumX)) record.datumX = 0;
    if (!std::isfinite(record.datumY)) record.datumY = 0;
    return true;
}

bool ReadStepHeader(const std::string& path, OdbStepRecord& record) {
    std::string text;
    if (!ReadOdbTextFile(path, text)) return false;
    return ReadStepHeaderText(text, record);
}

// Links entries to steps by name, ignoring case; the first match wins and -1 marks a name not
// found. Being placed by any entry, even one of its own, rules a step out as the top.
void ResolveStepRepeats(std::vector<OdbStepRecord>& steps) {
    for (OdbStepRecord& step : steps) {
        for (OdbRepeatEntry& entry : step.repeats) {
            entry.step = -1;
            for (size_t i = 0; i < steps.size(); ++i) {
                if (EqualsNoCase(steps[i].step.name, entry.name)) {
                    entry.step = static_cast<int>(i);
                    steps[i].referenced = true;
                    break;
                }
            }
        }
    }
}

// The first unreferenced step in list order wins. The result is -1 for an empty list and also when
// the steps place each other in a circle.
int FindTopStep(const std::vector<OdbStepRecord>& steps) {
    for (size_t i = 0; i < steps.size(); ++i)
        if (!steps[i].referenced) return static_cast<int>(i);
    return -1;
}

bool TakesAnOutputSlot(std::string_view extension) {
    // The empty extension is ruled out first because the table's unused slots are empty strings
    // and would match it.
    return !extension.empty() && std::any_of(std::begin(kSlotExtensions), std::end(kSlotExtensions),
                                             [&](const char* slot) { return EqualsNoCase(extension, slot); });
}

bool FillOdbOutputSet(const std::string& folder, OdbOutputSet& set) {
    set = OdbOutputSet{};
    FindDataUtf8 record;
    Utf8FindHandle search = FindFirstEntry(JoinPath(folder, "*").c_str(), &record);
    if (!search) return false;
    int drills = 0;
    do {
        if (record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = record.fileName;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string_view extension = std::string_view(name).substr(dot);
        const std::string path = JoinPath(folder, name);
        if (EqualsNoCase(extension, ".TXT")) {
            // Drill files all share one extension, so they fill consecutive slots in the order the
            // folder lists them; those beyond the last drill slot are left out.
            if (drills < kOdbDrillSlots) set.slots[static_cast<size_t>(kOdbFirstDrillSlot + drills++)] = path;
            continue;
        }
        for (int slot = 0; slot < kOdbOutputSlots; ++slot) {
            if (slot >= kOdbFirstDrillSlot && slot < kOdbFirstDrillSlot + kOdbDrillSlots) continue;
            if (!*kSlotExtensions[slot] || !EqualsNoCase(extension, kSlotExtensions[slot])) continue;
            // The first file found for a slot keeps it; a later one with the same extension is
            // ignored.
            if (set.slots[static_cast<size_t>(slot)].empty()) set.slots[static_cast<size_t>(slot)] = path;
            break;
        }
    } while (FindNextEntry(search, &record));
    FindCloseEntry(search);
    return true;
}

bool ReadJobSteps(const std::string& jobRoot, std::vector<OdbStepRecord>& records) {
    records.clear();
    std::vector<OdbStep> steps;
    if (!ListJobSteps(jobRoot, steps)) return false;
    for (const OdbStep& step : steps) {
        OdbStepRecord record;
        record.step = step;
        const std::string folder = OdbPath({jobRoot, "steps", step.name});
        const std::string header = OdbPath({folder, "stephdr"});
        // The result is not checked: a step whose header cannot be read stays in the list without
        // repeats, so its own content can still be converted.
        ReadStepHeader(OdbFileExists(header) ? header : OdbPath({folder, "step.rsp"}), record);
        records.push_back(std::move(record));
    }
    // Done after all headers are read, since an entry may name a step that comes later in the
    // list.
    ResolveStepRepeats(records);
    return true;
}

std::string OdbImportHost::OutputFolder(const std::string& stepName) {
    char folder[4096];
    // An empty name tells ImportOdbStep that there is no folder, and the step then fails.
    if (!CreateUniqueTempFolder(folder, sizeof folder, stepName.c_str())) return {};
    return folder;
}

// Returns the count of what was imported, or 0 when no new item remains. If the preparation fails,
// it returns early with the reason in the summary and leaves out untouched.
int ImportOdbJob(const std::string& path, std::string& summary, OdbImportHost& host, OdbImportResult* out) {
    summary.clear();
    odb_prepare::PreparedJob job(odb_prepare::DefaultLimits());
    std::string error;
    if (!odb_prepare::TryPrepare(job, path.c_str(), error)) {
        std::string cleanup;
        // A failed preparation may have left files behind, so cleanup runs here too, and its own
        // error is added to the first.
        if (!odb_prepare::Cleanup(job, cleanup)) error += "\r\n" + cleanup;
        summary = "ODB++ preparation failed:\r\n" + error;
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    // The layer table and the step placement outlive an import, so both are reset before any step
    // is converted.
    ResetLayerTable();
    SetStepPlacement(0, 0, 0);
    ImportContext context{host, FindJobRoot(job.ImportRoot), {}, -1, {}, {}, {}, {}, false};
    // Comes before the first import, because success is judged later by the number of new items.
    host.MarkObjectsAsOld();

    int count = 0;
    bool imported = false;
    if (!context.jobRoot.empty() && ReadJobSteps(context.jobRoot, context.steps)) {
        DebugPrintf("Found %d steps.\n", static_cast<int>(context.steps.size()));
        context.top = FindTopStep(context.steps);
        // Tested before the missing top step, since an empty list also gives -1 and would get the
        // wrong message.
        if (context.steps.empty()) {
            DebugPrintf("No STEP descriptors (no stephdr/step.rsp found)\r\n");
            summary = "The ODB++ job has no steps.";
        } else if (context.top < 0) {
            DebugPrintf("Cannot determine top-level STEP.\r\n");
            summary = "Every step of the ODB++ job is placed by another: no top step.";
        } else if (const std::string& name = context.steps[static_cast<size_t>(context.top)].step.name;
                   FindLayerMatrixFile(OdbPath({context.jobRoot, "steps", name}).c_str(), context.jobRoot.c_str())
                       .empty()) {
            summary = kNoLayerMatrix;
        } else {
            const OdbStepRecord& top = context.steps[static_cast<size_t>(context.top)];
            for (const OdbStepRecord& step : context.steps) ListStepLayers(context.jobRoot.c_str(), step.step);
            DebugPrintf("Top STEP = %s\n\n", top.step.name.c_str());
            context.result.topStep = top.step.name;
            AppendStepSummary(top, summary);
            for (size_t i = 0; i < context.steps.size(); ++i) {
                if (static_cast<int>(i) == context.top) continue;
                const OdbStepRecord& step = context.steps[i];
                if (!EqualsNoCase(step.step.units, top.step.units))
                    DebugPrintf("WARNING: STEP \"%s\" uses different units (%s) than top (%s)\n",
                                step.step.name.c_str(), step.step.units.c_str(), top.step.units.c_str());
                AppendStepSummary(step, summary);
            }
            OdbTemplate made;
            // The top step is converted with the placement cleared, so it stays in its own
            // coordinates. If it fails, its repeats are still expanded.
            if (ImportOdbStep(context, context.top, made)) count = 1;
            // With the top step on the path, a nested entry that places it again is refused.
            context.path.push_back(context.top);
            count += ExpandStepRepeats(context, context.top, Affine{}, 0);
            context.path.clear();
            // Templates go only after the last copy is made and before the new items are counted,
            // so they neither pass for imported objects nor join the group.
            for (const auto& [key, source] : context.templates)
                if (source.items > 0) host.DeleteTemplate(source);
            context.templates.clear();
            // One new item is an import; a group needs two.
            imported = host.NewItemCount() > 0;
            context.result.grouped = imported && host.GroupImportedObjects();
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            DebugPrintf("Import ODB++ panel '%s' #%i %ims\r\n", context.jobRoot.c_str(), context.result.grouped ? 1 : 0,
                        static_cast<int>(elapsed));
            char line[256];
            if (!context.result.copies.empty()) {
                std::snprintf(line, sizeof line, " %i step copies placed\r\n",
                              static_cast<int>(context.result.copies.size()));
                summary += line;
            }
            if (context.result.skippedFeatures > 0 || context.result.skippedHoles > 0) {
                std::snprintf(line, sizeof line, " %lld features / %lld holes skipped\r\n",
                              static_cast<long long>(context.result.skippedFeatures),
                              static_cast<long long>(context.result.skippedHoles));
                summary += line;
            }
            summary += context.notes;
            if (!imported) summary += " Nothing was imported from the job.\r\n";
            while (summary.size() >= 2 && summary.ends_with("\r\n")) summary.resize(summary.size() - 2);
            if (!summary.empty()) DebugPrintf("Result:\r\n%s\r\n", summary.c_str());
        }
    } else {
        summary = context.jobRoot.empty() ? "No ODB++ job (no \"steps\" folder) was found there."
                                          : "The steps of the ODB++ job cannot be listed.";
    }
    // Leaves no placement set for conversions outside this import, whichever branch was taken.
    SetStepPlacement(0, 0, 0);
    // A failed cleanup is reported in the summary but does not undo the import or change the
    // count.
    if (!odb_prepare::Cleanup(job, error)) {
        summary += "\r\n" + error;
        DebugPrintf("%s\r\n", error.c_str());
    }
    context.result.count = imported ? count : 0;
    context.result.notes = context.notes;
    if (out) *out = std::move(context.result);
    // Worked out from the local values again, because the result may have been moved from by now.
    return imported ? count : 0;
}
