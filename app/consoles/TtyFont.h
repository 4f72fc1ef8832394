#pragma once
// The console font "MivraTTY": one fixed-size glyph per Windows-1252 byte,
// read from a BDF file of our own, and drawn as one-bit cells in a text and a
// background colour.  The character cell is measured as the console always
// did: half the width and the height of the text "pW".

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <string_view>

class QPainter;

class TtyFont {
public:
    // Reads the font; false (and an empty font) when the file is missing or
    // not a usable BDF font.
    bool Load(const QString& path);
    bool Loaded() const { return !glyphs_.isNull(); }
    QString Face() const { return face_; }

    // Pixel width and height of 8-bit text (the sum of the glyph advances).
    QSize TextExtent(std::string_view bytes) const;
    // The cell: half the extent of "pW" across, its height down.
    QSize Cell() const;

    // Draws 8-bit text with its top left at (x, y), each glyph's cell filled
    // with the background colour.
    void DrawBytes(QPainter& painter, int x, int y, std::string_view bytes, const QColor& text,
                   const QColor& back) const;
    // The byte of a UTF-16 unit in the font's code page; '?' when it has none.
    uint8_t ByteOf(char16_t unit) const;

private:
    // The glyphs in one pair of colours, made on first use.
    const QImage& Atlas(QRgb text, QRgb back) const;

    QString face_;
    QImage glyphs_;  // one bit per pixel, one cell per byte, in a row
    mutable std::map<std::pair<QRgb, QRgb>, QImage> atlases_;
    int cellWidth_ = 8, height_ = 8;
    std::array<int, 256> advance_{};
    std::array<char16_t, 256> unicode_{};
};
