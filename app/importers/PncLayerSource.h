#pragma once
// A vector-program file (".PNC": pen strokes in inches) as the source of a
// job layer's vector text: the layer owns the program.

#include <memory>
#include <string>

#include "app/geometry/PncProgram.h"
#include "app/joblayer/LayerSources.h"

class PncLayerSource : public LayerSource {
public:
    explicit PncLayerSource(std::unique_ptr<TPNCClass> program) : program_(std::move(program)) {}

    LayerSourceKind Kind() const override { return LayerSourceKind::VectorText; }
    std::string SourceName() const override { return program_->FileName(); }
    const TPNCClass& Program() const { return *program_; }

private:
    std::unique_ptr<TPNCClass> program_;
};

// Reads and joins the program; null with the reason when the file is
// missing, malformed or holds no stroke.
std::unique_ptr<TPNCClass> ReadPncProgram(const std::string& path, std::string* error);
std::unique_ptr<LayerSource> OpenPncLayerSource(const std::string& path, std::string* error);
// Installs the reader of vector-text sources (project loading uses it).
void InstallPncLayerReader();
