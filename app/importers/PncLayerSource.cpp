#include "app/importers/PncLayerSource.h"

std::unique_ptr<TPNCClass> ReadPncProgram(const std::string& path, std::string* error) {
    auto program = std::make_unique<TPNCClass>(path.c_str());
    if (program->Load()) return program;
    if (error) {
        *error = path + (program->ErrorCode() != 0 ? ": malformed item (error " + std::to_string(program->ErrorCode()) + ")"
                                                   : ": no vector program");
    }
    return nullptr;
}

std::unique_ptr<LayerSource> OpenPncLayerSource(const std::string& path, std::string* error) {
    std::unique_ptr<TPNCClass> program = ReadPncProgram(path, error);
    if (!program) return nullptr;
    return std::make_unique<PncLayerSource>(path, std::move(program));
}

void InstallPncLayerReader() {
    InstallLayerSourceReader(LayerSourceKind::VectorText,
                             [](const std::string& path, std::string* error) { return OpenPncLayerSource(path, error); });
}
