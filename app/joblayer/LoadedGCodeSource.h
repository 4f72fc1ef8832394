#pragma once
// A loaded G-code program as the source of a job layer: the job layer owns
// it through its source slot, and the layer's copper vector layer points to
// it for drawing and writing.

#include <memory>
#include <string>

#include "app/joblayer/LayerSources.h"
#include "app/machine/TGCode.h"

class LoadedGCodeSource final : public LayerSource {
public:
    explicit LoadedGCodeSource(std::unique_ptr<TGCode> program) : program_(std::move(program)) {}
    LayerSourceKind Kind() const override { return LayerSourceKind::GCode; }
    // The program's file name, or "G-code program" for a program from text.
    std::string SourceName() const override;
    TGCode* Program() const { return program_.get(); }

private:
    std::unique_ptr<TGCode> program_;
};

// Interprets a program file; null, with the reason in *error, when it
// cannot be read or stops with an error, named with its line (no
// half-loaded program is shown).
std::unique_ptr<TGCode> ReadGCodeProgram(const std::string& path, std::string* error);
