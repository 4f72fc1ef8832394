#pragma once
// The running CADSTAR editor: its one process, and the resource library it
// has loaded, which must lie beside the editor's program file.  Failures
// throw std::runtime_error with a fixed sentence.

#include <cstdint>
#include <string>

#include "exporters/cadstar/NativeProcess.h"

namespace cadstar {

// The one running "desedit.exe" (name compared ignoring case).
ProcessEntry FindEditorProcess();

// The full path of the "resource.dll" mapped into the editor process, which
// must be in the folder of editorImagePath (compared ignoring case).
std::string CadstarResourcePath(std::uint32_t editorProcessId, const std::string& editorImagePath);

}  // namespace cadstar
