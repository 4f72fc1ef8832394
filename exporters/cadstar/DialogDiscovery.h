#pragma once
// Finding CADSTAR's one "ODB++ Export" dialog among the dialog resources of
// its resource.dll, read as data (no code of the library runs), and checking
// it.  Failures throw std::runtime_error with a fixed sentence.

#include <string>
#include <vector>

#include "bridgecommon/PeResources.h"
#include "exporters/cadstar/DialogTemplate.h"

namespace cadstar {

// The state of one search: the dialogs read so far, in enumeration order,
// and the first failure met (empty while none).
struct DialogSearch {
    std::vector<DialogTemplate> dialogs;
    std::string failure;
};

// Reads one dialog resource into the search; false (with the failure kept)
// ends the search.
bool LoadDialogResource(const bridgecommon::PeResource& resource, DialogSearch& search);

// The verdict of CheckExportDialog for the one dialog titled "ODB++ Export"
// of the library at path: true when it has the "Output using First Pad"
// option.
bool FindExportDialog(const std::string& resourceLibraryPath);

}  // namespace cadstar
