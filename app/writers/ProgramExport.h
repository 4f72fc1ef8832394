#pragma once
// The export of every program of the job: one file per process and side in
// the export folder, named "<prefix> - <process>.<ext>" (or
// "<process>.<ext>" without a prefix), written whole (temporary name, then
// rename) so an existing file is replaced or left as it was.  The
// final-cut programs are never exported.  Files that cannot be written are
// gathered into one error text; a failed file does not stop the others.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/writers/ProgramAssembly.h"

// What the G-code output dialog keeps for the export.
struct ProgramExportSettings {
    std::string folder;
    std::string prefix;     // may be empty
    std::string extension;  // without its dot
};

// The exported processes in export order, with the names the files carry.
struct ExportedProcess {
    int32_t code;
    const char* name;
};
extern const std::array<ExportedProcess, 16> kExportedProcesses;

// The file name of a process ("Board1 - Insulation (Top).GNC").
std::string ProgramFileName(const ProgramExportSettings& settings, const char* processName);

// Writes one slot's program: false with `failed` clear for an empty slot;
// a failed write (or a file name of more than 255 bytes) adds one to
// `failures`, sets `failed` and gives false.  `fullPath` receives the path.
bool ExportProgramFile(const ProgramSlots& slots, int32_t code, const char* processName,
                       const ProgramExportSettings& settings, int& failures, bool& failed, std::string& fullPath);

struct ProgramExportResult {
    int written = 0;
    int failed = 0;
    std::string errorText;  // one "Cannot create the '%s' file!" line per failed file, then the hint
};

// Writes every slot that holds a program; with failures the error text
// goes to `showError` once (titled "Mivra -> Fatal Error" by the caller).
// True when at least one file was written and none failed.
bool ExportAllPrograms(const ProgramSlots& slots, const ProgramExportSettings& settings,
                       const std::function<void(const std::string&)>& showError, ProgramExportResult* result = nullptr);
