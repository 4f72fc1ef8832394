#pragma once
// A vector-program file (".PNC": pen strokes in inches, engraved lettering or
// V-cut lines) as the source of a board item: the file it came from and, until
// a layer takes it, the program read from it, which the item's copper layer
// draws and the engraving writer cuts.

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
    // The program, handed on once to the layer that draws it (null after).
    std::unique_ptr<TPNCClass> TakeProgram() { return std::move(program_); }

private:
    std::string path_;
    std::unique_ptr<TPNCClass> program_;
};

// Reads and joins the program; null with the reason when the file is
// missing, malformed or holds no stroke.
std::unique_ptr<TPNCClass> ReadPncProgram(const std::string& path, std::string* error);
std::unique_ptr<LayerSource> OpenPncLayerSource(const std::string& path, std::string* error);
// Installs the reader of vector-text sources (project loading uses it) and
// the hand-over of their programs to the layers.
void InstallPncLayerReader();
