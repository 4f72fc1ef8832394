#pragma once
// CADSTAR's "ODB++ Export" dialog as its resource describes it, and the check
// that it is exactly the dialog the exporter drives.  The reader takes one
// dialog resource (the classic DLGTEMPLATE or the extended DLGTEMPLATEEX
// form) and keeps its caption and, per control identifier, the control's
// text and class; everything else is read over.  Failures throw
// std::runtime_error with a fixed sentence.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace cadstar {

struct DialogTemplate {
    std::u16string Title;  // an ordinal caption becomes "#<number>"
    std::map<std::uint32_t, std::u16string> Texts;
    std::map<std::uint32_t, std::u16string> Classes;  // a predefined class as "#<ordinal>" ("#128": button)
};

// The bytes of one resource, little-endian, with the position counted from
// its first byte (item alignment is relative to it).
class DialogCursor {
public:
    explicit DialogCursor(std::string_view bytes) : bytes_(bytes) {}

    void Skip(std::size_t count);
    std::uint16_t ReadU16();
    // A text or "#<ordinal>" field (0xFFFF then the ordinal; 0 alone: empty).
    std::u16string ReadTextOrOrdinal();
    void AlignTo4();
    std::size_t Left() const { return bytes_.size() - position_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

DialogTemplate ReadDialogTemplate(std::string_view resource);

// True when the optional control 1015 ("Output using First Pad") is there.
bool CheckExportDialog(const DialogTemplate& dialog);

// The control must exist, be a button ("#128") and carry exactly the caption
// once its '&' mnemonic markers are taken out.
void CheckExportControl(const DialogTemplate& dialog, std::uint32_t id, std::u16string_view caption);

}  // namespace cadstar
