/*
 * Interprets a G-code file into a TGCode and names the loaded program for the layer. A program
 * that fails is dropped, and its state selects the error text.
 */
#include "app/joblayer/LoadedGCodeSource.h"

#include <string>

std::string LoadedGCodeSource::SourceName() const {
    if (!program_ || program_->FileName().empty()) return "G-code program";
    return program_->FileName();
}

std::unique_ptr<TGCode> ReadGCodeProgram(const std::string& path, std::string* error) {
    auto program = std::make_unique<TGCode>(path.c_str());
    if (program->Interpret()) return program;
    if (error) {
        if (!program->Records())
            *error = "cannot read " + path;
        else if (program->BudgetEnded())
            *error = "G-code program " + path + " runs past the execution budget";
        else
            *error = "G-code program " + path + " stops at line " + std::to_string(program->RefusedLine() + 1) + ": " +
                     program->RefusalReason();
    }
    return nullptr;
}
