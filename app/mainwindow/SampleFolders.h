#pragma once
// The sample folders: "Samples" ships beside the program and is copied once
// into the data folder, where the open dialogs start until the user picks
// folders of their own.

struct MainSettings;

// Copies "Samples" from the program folder into the data folder when it is
// there and not yet in the data folder; then points each empty open-dialog
// folder of the settings at its sample subfolder, or leaves it empty when
// that subfolder does not exist.
void CopySampleFolders(MainSettings& settings);
