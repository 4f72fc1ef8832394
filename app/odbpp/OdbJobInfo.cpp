/*
 * Gathers facts about a job that lie outside its layer files, by walking folder paths and scanning
 * small text files line by line. Defaults are set before a file is opened, so one that cannot be
 * read leaves them standing. The step listing fills in each step's units through the profile
 * reader, and both readers of misc/info share one line splitter and one key parser. The layer
 * listing works on shared state, the matrix table of OdbMatrix, which it prepares before asking
 * for extensions.
 */
#include "app/odbpp/OdbJobInfo.h"

#include <climits>
#include <cstring>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/FolderWalks.h"
#include "app/core/PathParts.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbStepConversion.h"
#include "app/odbpp/TODBpp.h"

namespace {

// A value selects the first entry whose prefix it begins with, ignoring case. Were "MIL" tried
// before "MILLIMETER", a profile in millimetres would get 0.0254 instead of 1.0.
struct UnitsChoice {
    const char* prefix;
    const char* units;
    double millimetresPerUnit;
};

// In the order they are tried; "MILLIMETER" comes before "MIL".
constexpr UnitsChoice kUnits[] = {
    {"MM", "MM", 1.0},      {"MILLIMETER", "MM", 1.0}, {"INCH", "INCH", 25.4},
    {"MIL", "MIL", 0.0254}, {"UM", "UM", 0.001},       {"MICRON", "UM", 0.001},
};

// The value of a line "KEY = value" (KEY in exact case, blanks and tabs
// before it and around "="), when the line is one.
bool KeyValue(std::string_view line, std::string_view key, std::string_view& value) {
    line = SkipBlanks(line);
    if (!StartsWith(line, key)) return false;
    line = SkipBlanks(line.substr(key.size()));
    // Only blanks may stand between the key and "=", so a longer key such as JOB_NAME_2 does not
    // pass for JOB_NAME.
    if (line.empty() || line[0] != '=') return false;
    value = SkipBlanks(line.substr(1));
    return true;
}

std::string_view WithoutQuotes(std::string_view value) {
    // The length check keeps a lone quote character from counting as both ends of a pair; unequal
    // or one-sided quotes stay in the value.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

std::string_view WithoutTrailing(std::string_view value, std::string_view characters) {
    while (!value.empty() && characters.find(value.back()) != std::string_view::npos) value.remove_suffix(1);
    return value;
}

// The job's misc/info, split at CR and LF; false when it cannot be read.
bool ReadInfoLines(const std::string& jobFolder, std::string& text, OdbLines& lines) {
    if (!ReadOdbTextFile(OdbPath({jobFolder, "misc", "info"}), text)) return false;
    lines = SplitOdbLines(text);
    return true;
}

}  // namespace

std::string FindJobRoot(const std::string& importRoot) {
    std::string found(PATH_MAX, '\0');
    if (!FindFolderRecursive(importRoot.c_str(), "*", "steps", nullptr, PATH_MAX, found.data())) return {};
    // The buffer is padded with zeros to PATH_MAX; c_str() ends the path at the first zero instead
    // of carrying the padding along.
    return ParentPath(found.c_str());
}

bool ListJobSteps(const std::string& jobRoot, std::vector<OdbStep>& steps) {
    steps.clear();
    const std::string stepsFolder = OdbPath({jobRoot, "steps"});
    FindDataUtf8 record;
    Utf8FindHandle search = FindFirstEntry(JoinPath(stepsFolder, "*").c_str(), &record);
    if (!search) return false;
    bool listed = true;
    do {
        // In a do-while, continue goes to the loop condition, so a skipped entry still moves the
        // search forward.
        if (!(record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) || record.fileName[0] == '.') continue;
        // Leaves by break, not return, so that the search handle is still closed below.
        if (std::strlen(record.fileName) > kMaxStepNameLength) {
            listed = false;
            break;
        }
        const std::string folder = JoinPath(stepsFolder, record.fileName);
        if (!OdbFileExists(OdbPath({folder, "stephdr"})) && !OdbFileExists(OdbPath({folder, "step.rsp"}))) continue;
        OdbStep step;
        step.name = record.fileName;
        ReadStepUnits(jobRoot.c_str(), step);
        steps.push_back(step);
    } while (steps.size() < kMaxJobSteps && FindNextEntry(search, &record));
    FindCloseEntry(search);
    return listed;
}

void ReadStepUnits(const char* jobRoot, OdbStep& step) {
    step.units = "INCH";
    step.millimetresPerUnit = 25.4;
    std::string text;
    if (!ReadOdbTextFile(OdbPath({jobRoot ? jobRoot : "", "steps", step.name, "profile"}), text)) return;
    // The loop runs to the end and an unknown value changes nothing: UNITS=MM followed by
    // UNITS=INCH ends at 25.4.
    for (std::string_view line : SplitOdbLines(text)) {
        line = TrimOdbLine(line);
        if (!StartsWith(line, "UNITS=")) continue;
        const std::string_view value = line.substr(6);
        for (const UnitsChoice& choice : kUnits) {
            if (StartsWithNoCase(value, choice.prefix)) {
                step.units = choice.units;
                step.millimetresPerUnit = choice.millimetresPerUnit;
                break;
            }
        }
    }
}

void ReadJobInfo(TODBpp& converter, const char* matrixFolder, const char* layersFolder) {
    // For job/steps/pcb/layers the step folder is job/steps/pcb and the step name pcb; without a
    // matrix folder, two more parents lead to job.
    const std::string stepFolder = ParentPath(layersFolder ? layersFolder : "");
    converter.stepName = LastPathPart(stepFolder);
    const std::string jobFolder =
        matrixFolder && *matrixFolder ? ParentPath(matrixFolder) : ParentPath(ParentPath(stepFolder));
    converter.jobName = LastPathPart(jobFolder);
    converter.layerName.clear();
    std::string text;
    OdbLines lines;
    if (jobFolder.empty() || !ReadInfoLines(jobFolder, text, lines)) return;
    for (std::string_view line : lines) {
        std::string_view value;
        if (!KeyValue(line, "JOB_NAME", value)) continue;
        // Trailing blanks go first, since a quote pair is recognised only when the closing quote
        // is the last character.
        value = WithoutQuotes(WithoutTrailing(value, " \t\r"));
        if (!value.empty()) converter.jobName = std::string(value.substr(0, kMaxOdbJobNameLength));
        // The first JOB_NAME line settles the matter, even when its value is empty and the
        // folder's name stays.
        return;
    }
}

bool IsEasyEdaProJob(const char* componentsPath) {
    if (!componentsPath || std::strlen(componentsPath) >= PATH_MAX) return false;
    std::string path = componentsPath;
    // Path parts from the end upwards; nullptr accepts any non-empty name, here the layer and the
    // step. From job/steps/pcb/layers/top/components five parts are taken off and job remains.
    const char* kinds[] = {"components", nullptr, "layers", nullptr, "steps"};
    for (const char* kind : kinds) {
        const std::string part = LastPathPart(path);
        if (part.empty() || (kind && !EqualsNoCase(part, kind))) return false;
        path = ParentPath(path);
    }
    if (path.empty() || path.size() + std::strlen("/misc/info") >= PATH_MAX) return false;
    std::string text;
    OdbLines lines;
    if (!ReadInfoLines(path, text, lines)) return false;
    for (std::string_view line : lines) {
        std::string_view value;
        if (!KeyValue(line, "ODB_SOURCE", value)) continue;
        value = WithoutQuotes(WithoutTrailing(value, " \t"));
        constexpr std::string_view kEasyEdaPro = "EasyEDA Pro";
        // The name must stand whole: "EasyEDA Pro 2" passes, "EasyEDA Professional" does not.
        // Equal sizes are tested before the indexing, so a value of exactly this length is not
        // read past its end.
        return value.size() >= kEasyEdaPro.size() && StartsWith(value, kEasyEdaPro) &&
               (value.size() == kEasyEdaPro.size() || value[kEasyEdaPro.size()] == ' ' ||
                value[kEasyEdaPro.size()] == '\t');
    }
    return false;
}

void ListStepLayers(const char* jobRoot, const OdbStep& step) {
    const std::string root = jobRoot ? jobRoot : "";
    const std::string stepFolder = OdbPath({root, "steps", step.name});
    const std::string layers = OdbPath({stepFolder, "layers"});
    // Each layer with the file the conversion writes it to, by the rule the
    // conversion names it by (the matrix's type; the name only without one).
    const std::string matrix = FindLayerMatrixFile(stepFolder.c_str(), root.c_str());
    // The extension lookup below depends on the shared layer table and its signal row range, so
    // the matrix is read first and the range computed from it afterwards.
    if (!matrix.empty()) ReadMatrix(std::filesystem::path(matrix).parent_path().string().c_str());
    ComputeSignalRowRange();
    FindDataUtf8 record;
    Utf8FindHandle search = FindFirstEntry(JoinPath(layers, "*").c_str(), &record);
    if (!search) return;
    DebugPrintf("Layers for STEP \"%s\": (units=%s)\n", step.name.c_str(),
                step.units.empty() ? "MM" : step.units.c_str());
    do {
        if (record.fileName[0] == '.') continue;
        bool byName = false;
        const std::string extension = LayerFileExtension(record.fileName, &byName);
        DebugPrintf("  %-20s  file=%-6s%s\n", record.fileName, extension.empty() ? "none" : extension.c_str(),
                    byName ? "  (by its name)" : "");
    } while (FindNextEntry(search, &record));
    FindCloseEntry(search);
    DebugPrintf("\n");
}
