#pragma once
// A vector program (".PNC", engraved lettering) as the source of a board
// item: the file it came from and the program read from it, which the
// item's copper layer draws and the engraving writer cuts.

#include <memory>
#include <string>

#include "app/geometry/PncProgram.h"
#include "app/joblayer/LayerSources.h"

class PncLayerSource : public LayerSource {
public:
    PncLayerSource(std::string path, std::unique_ptr<TPNCClass> program)
        : path_(std::move(path)), program_(std::move(program)) {}
    LayerSourceKind Kind() const override { return LayerSourceKind::VectorText; }
    std::string SourceName() const override { return path_; }
    // The program, handed on once to the layer that draws it.
    std::unique_ptr<TPNCClass> TakeProgram() { return std::move(program_); }

private:
    std::string path_;
    std::unique_ptr<TPNCClass> program_;
};

// The program read and joined (TPNCClass::Load); null with a text in *error.
std::unique_ptr<TPNCClass> LoadPncProgram(const std::string& path, std::string* error);
