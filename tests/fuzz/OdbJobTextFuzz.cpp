// The job-level files of an ODB++ job come from outside: any text must read
// as a matrix, a job information file, a step profile and header, and a
// layer file (pre-scan, token readers, property records) within the fixed
// fields and without reading past a line.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/TODBpp.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

// Writes the input as five files of a small job folder and runs the job readers over them, then
// gives the same text from memory to the features pre-scan and the token readers. The checks hold
// the results to table limits, field sizes and line bounds, and abort on a breach. The folder tree
// is made once per process and its files are overwritten by each input; the layer table outlives
// an input too, so it is reset before the matrix is read.
void Check(bool condition) {
    if (!condition) std::abort();
}

const std::string& JobFolder() {
    static const std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-odb");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        const std::string root = std::string(name) + "/job";
        // Parents stand before their children because mkdir makes one level at a time; the empty
        // entry makes the job folder itself.
        for (const char* sub :
             {"", "/matrix", "/misc", "/steps", "/steps/pcb", "/steps/pcb/layers", "/steps/pcb/layers/top"})
            mkdir((root + sub).c_str(), 0700);
        return root;
    }();
    return folder;
}

void WriteJobFile(const std::string& relative, const uint8_t* data, size_t size) {
    FILE* file = std::fopen((JobFolder() + relative).c_str(), "wb");
    Check(file != nullptr);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// Runs the five readers over the line one at a time, each from a fresh SetLine, so that none
// starts where another stopped.
void ReadEveryToken(TODBpp& converter, std::string_view line) {
    for (int reader = 0; reader < 5; ++reader) {
        converter.SetLine(line);
        Check(converter.lineLength <= kOdbLineMaxLength);
        double number;
        int integer;
        char quoted[64];
        // The step limit ends the loop even if a reader keeps reporting more; normally it stops at
        // the first refusal or when the position stands still.
        for (int steps = 0; steps < kOdbLineSize; ++steps) {
            const int before = converter.linePos;
            bool more = false;
            switch (reader) {
                case 0:
                    more = converter.NextToken();
                    break;
                case 1:
                    more = converter.NextField();
                    break;
                case 2:
                    more = converter.NextDouble(number);
                    break;
                case 3:
                    more = converter.NextInt(integer);
                    break;
                default:
                    more = converter.NextQuoted(quoted, sizeof quoted);
                    // Checked before the result is looked at, so the buffer must hold a terminated
                    // string of at most 63 characters even when the reader finds nothing.
                    Check(std::strlen(quoted) < sizeof quoted);
                    break;
            }
            // A reader may stay where it is or move on, but not go back or pass the end of the
            // line.
            Check(converter.linePos >= before && converter.linePos <= converter.lineLength);
            Check(std::strlen(converter.token) <= static_cast<size_t>(converter.lineLength));
            if (!more || converter.linePos == before) break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    for (const char* file : {"/matrix/matrix", "/misc/info", "/steps/pcb/profile", "/steps/pcb/stephdr",
                             "/steps/pcb/layers/top/components"})
        WriteJobFile(file, data, size);
    const std::string& job = JobFolder();

    ResetLayerTable();
    Check(ReadMatrix((job + "/matrix").c_str()));
    ComputeSignalRowRange();
    const MatrixLayerTable& table = LayerTable();
    Check(table.count >= 0 && table.count <= kMaxMatrixLayers);
    for (int i = 0; i < table.count; ++i) {
        const MatrixLayerRecord& layer = table.layers[i];
        // A name that filled its field without a terminator would give a length of at least the
        // field size and fail here.
        Check(std::strlen(layer.name) < sizeof layer.name && std::strlen(layer.type) < sizeof layer.type);
        std::string extension;
        ClassifyMatrixLayer(layer, extension);
        const int row = FindLayerFileRow(layer.name);
        // -1 means that no row has this name; otherwise the row must lie from 0 to the row count
        // less one.
        Check(row >= -1 && row < LayerFileRowCount());
    }

    std::vector<OdbStep> steps;
    // The tree holds the single step folder "pcb", so the list has one entry whatever the step's
    // files contain.
    Check(ListJobSteps(job, steps) && steps.size() == 1);
    Check(steps[0].millimetresPerUnit > 0);
    TODBpp converter;
    ReadJobInfo(converter, (job + "/matrix").c_str(), (job + "/steps/pcb/layers").c_str());
    Check(converter.stepName == "pcb");
    // The job must end up with a name within the limit even when the information file gives no
    // usable one.
    Check(!converter.jobName.empty() && converter.jobName.size() <= kMaxOdbJobNameLength);
    IsEasyEdaProJob((job + "/steps/pcb/layers/top/components").c_str());

    const std::string text(reinterpret_cast<const char*>(data), size);
    const OdbLines lines = SplitOdbLines(text);
    converter.ScanFeatures(lines);
    // A line adds at most one entry to the index, so three lines allow no more than three.
    Check(converter.featureIndex->Count() <= static_cast<int>(lines.size()));
    char value[32];
    for (std::string_view line : lines) {
        ReadEveryToken(converter, line);
        // A string_view into the text has no terminator of its own, while ReadPropertyValue takes
        // a C string; the copy ends at the line's end.
        const std::string copy(line);
        if (ReadPropertyValue(copy.c_str(), "VALUE", value, sizeof value)) Check(std::strlen(value) < sizeof value);
    }
    return 0;
}
