/*
 * Decodes a dialog resource with a cursor that checks its bounds, then compares the result with a
 * fixed list of controls. ReadDialogTemplate has to consume every field in order, even those it
 * discards, because texts vary in length and each position depends on the one before.
 * CheckExportDialog works on the finished maps and refuses unknown controls before it checks the
 * known ones.
 */
#include "exporters/cadstar/DialogTemplate.h"

#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

// The fixed part of the classic header: style 4, extended style 4, item count 2 and position with
// size 8 bytes.
constexpr std::size_t kMinDialogBytes = 18;
constexpr std::size_t kMaxDialogBytes = 1'048'576;
constexpr std::uint32_t kFontFlag = 0x40;  // DS_SETFONT

std::u16string Decimal(std::uint32_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

struct RequiredButton {
    std::uint32_t id;
    std::u16string_view caption;
};

constexpr RequiredButton kRequiredButtons[] = {
    {1, u"OK"},
    {2, u"Cancel"},
    {1000, u"Remove EDA Data"},
    {1001, u"Neutralise Nets"},
    {1003, u"ODB++"},
    {1006, u"Compress Job"},
    {1008, u"Browse..."},
    {1011, u"ODB++ v7"},
    {1012, u"Output Through-Hole Pads on Paste Layers"},
    {1013, u"Output Component Name 2"},
    {1014, u"Output Simple Package Names"},
};
// Kept out of the required list because a dialog without it is still accepted.
constexpr std::uint32_t kFirstPadControl = 1015;
constexpr std::u16string_view kFirstPadCaption = u"Output using First Pad";

}  // namespace

void DialogCursor::Skip(std::size_t count) {
    // Comparing with what is left, rather than adding to the position, cannot overflow.
    if (count > Left()) Fail("Truncated dialog");
    position_ += count;
}

std::uint16_t DialogCursor::ReadU16() {
    if (Left() < 2) Fail("Truncated dialog");
    auto low = static_cast<unsigned char>(bytes_[position_]);
    auto high = static_cast<unsigned char>(bytes_[position_ + 1]);
    position_ += 2;
    return static_cast<std::uint16_t>(low | (high << 8));
}

std::u16string DialogCursor::ReadTextOrOrdinal() {
    std::uint16_t first = ReadU16();
    if (first == 0xFFFF) return u"#" + Decimal(ReadU16());
    std::u16string text;
    // Reads up to the zero unit. If the terminator is missing, ReadU16 runs out of bytes and
    // reports a truncated dialog.
    for (std::uint16_t unit = first; unit != 0; unit = ReadU16()) text += static_cast<char16_t>(unit);
    return text;
}

void DialogCursor::AlignTo4() {
    // Rounds up to a multiple of four: 18 becomes 20, and 20 stays 20.
    std::size_t aligned = (position_ + 3) & ~std::size_t{3};
    // Padding past the end is not data: the item's own size check reports it.
    position_ = aligned < bytes_.size() ? aligned : bytes_.size();
}

DialogTemplate ReadDialogTemplate(std::string_view resource) {
    if (resource.size() < kMinDialogBytes || resource.size() > kMaxDialogBytes) Fail("Invalid dialog size");
    DialogCursor cursor(resource);
    // In the extended form bytes 2 and 3 are a signature of FFFF; in the classic form they are the
    // upper half of the style. The size check above makes both bytes readable.
    const bool extended =
        static_cast<unsigned char>(resource[2]) == 0xFF && static_cast<unsigned char>(resource[3]) == 0xFF;
    std::uint32_t style = 0;
    if (extended) {
        std::uint16_t version = cursor.ReadU16();
        std::uint16_t signature = cursor.ReadU16();
        if (version != 1 || signature != 0xFFFF) Fail("Unknown dialog version");
        cursor.Skip(8);  // help identifier, extended style
        style = cursor.ReadU16();
        style |= static_cast<std::uint32_t>(cursor.ReadU16()) << 16;
    } else {
        style = cursor.ReadU16();
        style |= static_cast<std::uint32_t>(cursor.ReadU16()) << 16;
        cursor.Skip(4);  // extended style
    }
    const std::uint16_t itemCount = cursor.ReadU16();
    cursor.Skip(8);              // x, y, cx, cy
    cursor.ReadTextOrOrdinal();  // menu
    cursor.ReadTextOrOrdinal();  // window class
    DialogTemplate dialog;
    dialog.Title = cursor.ReadTextOrOrdinal();
    // The font fields exist only when the style announces them; reading them otherwise would shift
    // every item that follows.
    if ((style & kFontFlag) != 0) {
        cursor.ReadU16();              // point size
        if (extended) cursor.Skip(4);  // weight, italic, character set
        cursor.ReadTextOrOrdinal();    // face name
    }
    for (std::uint16_t item = 0; item < itemCount; ++item) {
        cursor.AlignTo4();
        // Extended items have a help identifier of 4 bytes more than classic ones, and their
        // control identifier is 32 bits wide instead of 16.
        const std::size_t fixed = extended ? 20 : 16;
        if (cursor.Left() < fixed) Fail("Truncated dialog");
        cursor.Skip(fixed);
        std::uint32_t id = cursor.ReadU16();
        if (extended) id |= static_cast<std::uint32_t>(cursor.ReadU16()) << 16;
        std::u16string className = cursor.ReadTextOrOrdinal();
        std::u16string text = cursor.ReadTextOrOrdinal();
        cursor.Skip(cursor.ReadU16());  // creation data
        // Static controls commonly share the identifier -1, in its 16-bit or 32-bit form. They are
        // passed over before the duplicate test, which they would otherwise fail.
        if (id == 0xFFFF || id == 0xFFFFFFFFu) continue;
        if (dialog.Texts.count(id) != 0) Fail("Duplicate dialog control");
        dialog.Texts[id] = std::move(text);
        dialog.Classes[id] = std::move(className);
    }
    return dialog;
}

void CheckExportControl(const DialogTemplate& dialog, std::uint32_t id, std::u16string_view caption) {
    auto text = dialog.Texts.find(id);
    auto className = dialog.Classes.find(id);
    if (text == dialog.Texts.end() || className == dialog.Classes.end()) Fail("Missing export control");
    std::u16string shown;
    // A caption stored as "&Browse..." is compared as "Browse...".
    for (char16_t c : text->second) {
        if (c != u'&') shown += c;
    }
    if (shown != caption || className->second != u"#128") Fail("Unsupported export control");
}

bool CheckExportDialog(const DialogTemplate& dialog) {
    if (dialog.Title != u"ODB++ Export") Fail("Unknown export dialog");
    for (const auto& [id, text] : dialog.Texts) {
        // Identifiers in this range without an entry in kRequiredButtons, such as 3 or 1002, may
        // be present with any text or class.
        bool known = id == 1 || id == 2 || id == 3 || (id >= 1000 && id <= 1015);
        if (!known) Fail("Unknown export control");
    }
    for (const RequiredButton& button : kRequiredButtons) CheckExportControl(dialog, button.id, button.caption);
    // Absence is a valid answer, but a control that is present must have the right caption and
    // class.
    if (dialog.Texts.count(kFirstPadControl) == 0) return false;
    CheckExportControl(dialog, kFirstPadControl, kFirstPadCaption);
    return true;
}

}  // namespace cadstar
