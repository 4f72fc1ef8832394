/*
 * Reads a vector-program file into a TPNCClass, keeps it with its path in a PncLayerSource, and
 * registers two callbacks: one opens such a source from a path, the other later moves the program
 * out of it.
 */
#include "app/importers/PncLayerSource.h"

#include "app/joblayer/VectorProgramHandOver.h"

std::unique_ptr<TPNCClass> ReadPncProgram(const std::string& path, std::string* error) {
    auto program = std::make_unique<TPNCClass>(path.c_str());
    if (program->Load()) return program;
    // The text is written only on failure, so a success leaves the caller's string as it was.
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
    // A source of another class yields null, and so does a second request, since TakeProgram
    // empties the source.
    InstallVectorProgramTaker([](LayerSource& source) -> std::unique_ptr<TPNCClass> {
        auto* text = dynamic_cast<PncLayerSource*>(&source);
        return text ? text->TakeProgram() : nullptr;
    });
    InstallLayerSourceReader(LayerSourceKind::VectorText,
                             [](const std::string& path, std::string* error) { return OpenPncLayerSource(path, error); });
}
