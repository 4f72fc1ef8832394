// Any text as a DXF drawing: loaded, prepared, measured and converted with
// every layer chosen and every circle a hole, into a private folder.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/importers/DxfConversion.h"

// Builds one set of choices from the loaded model's layers and hole groups, then passes model,
// choices and output set to both writers in turn; text that yields no model stops before that.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    // Set up once per process and reused by later inputs; the process id keeps parallel fuzzers
    // apart.
    static const std::string folder = [] {
        std::string path = std::filesystem::temp_directory_path() / ("fuzz_dxf_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    auto model = LoadDxfText(std::string(reinterpret_cast<const char*>(data), size));
    if (!model) return 0;
    model->PrepareEntities();
    model->Measure();
    DxfChoices choices;
    for (const DxfLayerRecord& layer : model->layers) {
        choices.cut[layer.id] = {};
        choices.info[layer.id] = {};
    }
    bool drill = true;
    // Hole groups alternate, first to drill, second to countersink, so two groups are enough to
    // fill both maps.
    for (const auto& [key, record] : model->holesByLayer) {
        (drill ? choices.drill : choices.countersink)[key] = {0, 3};
        drill = !drill;
    }
    // Both programs take the same cut layers and differ only in value and the name and key derived
    // from it.
    for (const double value : {0.01, 32.1}) {
        DxfMillProgram program;
        program.value = value;
        program.name = DxfAddedProgramName(value, 1);
        program.layers = choices.cut;
        choices.programs[DxfProgramKey(value, 1)] = program;
    }
    DxfOutputSet set;
    DxfWriteImportFiles(*model, choices, folder, "f", set);
    DxfWriteGerberExport(*model, choices, folder, "f", set);
    return 0;
}
