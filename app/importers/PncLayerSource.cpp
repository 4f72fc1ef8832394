#include "app/importers/PncLayerSource.h"

std::unique_ptr<TPNCClass> LoadPncProgram(const std::string& path, std::string* error) {
    auto program = std::make_unique<TPNCClass>(path.c_str());
    if (!program->Load()) {
        if (error) *error = path + ": not a vector program (error " + std::to_string(program->ErrorCode()) + ")";
        return nullptr;
    }
    return program;
}
