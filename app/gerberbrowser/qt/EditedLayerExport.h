#pragma once
// A preview layer changed by region deletes, written out so that the
// hand-over carries what the operator sees: a drill layer as Excellon, any
// other layer as Gerber RS-274X.  The mirror the layer was loaded under is
// taken back, so the written file lies in the frame of the file it was read
// from and the import mirrors it again like every other handed-over file.
// Both writers go through a temporary file, so a failed write leaves no
// partial file behind.

#include <string>

class TGerberView;

// The comment the written files carry.
inline constexpr const char* kEditedLayerTitle = "Mivra Gerber Editor";

// False when the layer has nothing left to write or the file cannot be written.
bool WriteEditedPreviewLayer(const TGerberView& view, const std::string& path, int mirrorFlags);
