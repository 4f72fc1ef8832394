/*
 * Turns a BDF font file into a one-bit strip of 256 equal slots, one per byte value, and draws
 * 8-bit text from it. Load parses the glyphs, paints them into the strip and fills the advance and
 * Unicode tables that the other methods read. Drawing goes through Atlas, which keeps a coloured
 * copy of the strip for each recent colour pair. That cache changes inside const methods, so
 * drawing with one font from several threads would need a lock.
 */
#include "app/consoles/TtyFont.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <algorithm>

#include "platform/AnsiCodePage.h"

namespace {

// One glyph as read. The encoding stays -1 until an ENCODING line sets it; rows run from the top
// down, with the leftmost pixel in bit 31.
struct BdfGlyph {
    int encoding = -1;
    int advance = 0;
    int width = 0, height = 0, xOffset = 0, yOffset = 0;
    std::vector<uint32_t> rows;
};

}  // namespace

// Starts by resetting the object, so a failure at any point leaves an empty font, even where one
// was loaded before.
bool TtyFont::Load(const QString& path) {
    *this = TtyFont();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&file);
    int ascent = -1, descent = -1, defaultChar = '?';
    std::vector<BdfGlyph> glyphs;
    BdfGlyph glyph;
    bool inBitmap = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const QString& key = words[0];
        // Inside a bitmap each line is taken as hex digits, so this test must come before the
        // keywords.
        if (inBitmap) {
            if (key == "ENDCHAR") {
                inBitmap = false;
                // Glyphs outside 0 .. 255 are dropped here, which lets the code below index the
                // tables by encoding unchecked.
                if (glyph.encoding >= 0 && glyph.encoding < 256) glyphs.push_back(glyph);
            } else {
                // Moves the first pixel to bit 31 whatever the number of digits: 7E is shifted by
                // 24 to 7E000000, so pixel 0 is clear and pixel 1 is set.
                glyph.rows.push_back(key.toUInt(nullptr, 16) << (32 - 4 * key.size()));
            }
        } else if (key == "FAMILY_NAME" && words.size() > 1) {
            // Takes the text between the first pair of quotes from the whole line, since the split
            // words would break a name that has blanks.
            face_ = line.section('"', 1, 1);
        } else if (key == "FONT_ASCENT" && words.size() > 1) {
            ascent = words[1].toInt();
        } else if (key == "FONT_DESCENT" && words.size() > 1) {
            descent = words[1].toInt();
        } else if (key == "DEFAULT_CHAR" && words.size() > 1) {
            defaultChar = words[1].toInt();
        } else if (key == "STARTCHAR") {
            glyph = BdfGlyph();
        } else if (key == "ENCODING" && words.size() > 1) {
            glyph.encoding = words[1].toInt();
        } else if (key == "DWIDTH" && words.size() > 1) {
            glyph.advance = words[1].toInt();
        } else if (key == "BBX" && words.size() > 4) {
            glyph.width = words[1].toInt();
            glyph.height = words[2].toInt();
            glyph.xOffset = words[3].toInt();
            glyph.yOffset = words[4].toInt();
        } else if (key == "BITMAP") {
            inBitmap = true;
        }
    }
    if (ascent < 0 || descent < 0 || ascent + descent <= 0 || glyphs.empty() || face_.isEmpty()) {
        *this = TtyFont();
        return false;
    }
    height_ = ascent + descent;
    // Starts from the default of 8, so a slot is at least 8 pixels wide even when the advances are
    // smaller.
    for (const BdfGlyph& g : glyphs) cellWidth_ = std::max(cellWidth_, g.advance);
    QImage atlas(256 * cellWidth_, height_, QImage::Format_Mono);
    atlas.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    atlas.fill(0);
    for (const BdfGlyph& g : glyphs) {
        advance_[g.encoding] = g.advance;
        // BDF offsets rise from the baseline while image rows run downwards: ascent 12, height 9
        // and offset -2 put the top row at 12 - 7 = 5.
        const int top = ascent - (g.yOffset + g.height);
        for (int y = 0; y < g.height && y < static_cast<int>(g.rows.size()); ++y) {
            for (int x = 0; x < g.width && x < 32; ++x) {
                const int px = g.encoding * cellWidth_ + g.xOffset + x, py = top + y;
                // Pixels outside the glyph's own slot are cut off, as they would otherwise show up
                // in a neighbouring byte's cell.
                if ((g.rows[y] >> (31 - x) & 1) && px >= g.encoding * cellWidth_ &&
                    px < (g.encoding + 1) * cellWidth_ && py >= 0 && py < height_) {
                    atlas.setPixel(px, py, 1);
                }
            }
        }
    }
    // Bytes without a glyph of their own show the default glyph.
    const int fallback = defaultChar >= 0 && defaultChar < 256 && advance_[defaultChar] ? defaultChar : '?';
    for (int b = 0; b < 256; ++b) {
        // An advance of 0 means no glyph. The fallback has a non-zero advance, so its slot is
        // never overwritten while it is copied; if it has none either, the bytes keep width 0.
        if (advance_[b] != 0 || advance_[fallback] == 0) continue;
        advance_[b] = advance_[fallback];
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < cellWidth_; ++x) {
                atlas.setPixel(b * cellWidth_ + x, y, atlas.pixelIndex(fallback * cellWidth_ + x, y));
            }
        }
    }
    glyphs_ = atlas;
    for (int b = 0; b < 256; ++b) {
        std::u16string unit;
        const char byte = static_cast<char>(b);
        // The table is the reverse map that ByteOf searches; 0xFFFF, which is no character, marks
        // a byte that does not decode.
        unicode_[b] = mivra::platform::DecodeWindows1252(std::string_view(&byte, 1), unit) && !unit.empty()
                          ? unit[0]
                          : char16_t{0xFFFF};
    }
    return true;
}

QSize TtyFont::TextExtent(std::string_view bytes) const {
    int width = 0;
    for (unsigned char b : bytes) width += advance_[b];
    return QSize(width, height_);
}

QSize TtyFont::Cell() const {
    // With advances of 8 for both letters the extent is 16, so the cell is 8 wide.
    const QSize extent = TextExtent("pW");
    return QSize(extent.width() / 2, extent.height());
}

uint8_t TtyFont::ByteOf(char16_t unit) const {
    if (unit < 0x80) return static_cast<uint8_t>(unit);
    // The search covers only the upper half, as units below 0x80 have returned already. The index
    // found is the byte itself.
    auto found = std::find(unicode_.begin() + 0x80, unicode_.end(), unit);
    return found == unicode_.end() ? '?' : static_cast<uint8_t>(found - unicode_.begin());
}

// The reference points into the cache and holds only until a later call empties it, so use it
// before asking for another pair.
const QImage& TtyFont::Atlas(QRgb text, QRgb back) const {
    const auto key = std::make_pair(text, back);
    auto found = atlases_.find(key);
    if (found != atlases_.end()) return found->second;
    // Rows take a few colour pairs; a long run of new ones starts afresh.
    if (atlases_.size() >= 64) atlases_.clear();
    QImage atlas = glyphs_.copy();
    // Index 0 is paper and index 1 is ink, so recolouring needs only a new colour table. The RGB32
    // result spares that lookup on each draw.
    atlas.setColorTable({back, text});
    return atlases_.emplace(key, atlas.convertToFormat(QImage::Format_RGB32)).first->second;
}

void TtyFont::DrawBytes(QPainter& painter, int x, int y, std::string_view bytes, const QColor& text,
                        const QColor& back) const {
    if (glyphs_.isNull()) return;
    const QImage& atlas = Atlas(text.rgb(), back.rgb());
    // Only glyphs that meet the device are drawn: a line may be far wider.
    const int right = painter.device() ? painter.device()->width() : INT32_MAX;
    for (unsigned char b : bytes) {
        if (x >= right) break;
        // Glyphs wholly left of the device are skipped but still move x on, so the following ones
        // land in place.
        if (x + advance_[b] > 0) painter.drawImage(x, y, atlas, b * cellWidth_, 0, advance_[b], height_);
        x += advance_[b];
    }
}
