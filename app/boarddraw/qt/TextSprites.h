#pragma once
// Texts of the board canvas drawn once into small images and kept for the
// whole program, so that a repaint of thousands of component texts copies
// pixels instead of laying out and rasterising glyphs again.  Texts are
// drawn without antialiasing, so a sprite's pixels are either the text's
// colour or transparent, and copying it over the canvas gives exactly the
// pixels that drawing the text there would.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ColorMap.h"

// A row of consecutive text pixels of a sprite: image row y, columns
// left to right (inclusive).
struct TextSpriteRun {
    int32_t y, left, right;
};

struct TextSprite {
    QImage image;   // premultiplied ARGB, transparent around the text
    QPoint anchor;  // where the text's top left anchor point lies in the image
    // The text's pixels as runs, all of the colour `ink`; empty when they
    // are not of one colour (then only the image tells them).
    std::vector<TextSpriteRun> runs;
    QRgb ink = 0;
};

// The sprite of `utf8` in `font` (the components' face at a pixel size), turned counter-clockwise
// by angleTenths tenths of a degree about its top left anchor, in colour;
// made on the first request.  Thread-safe.  The cache (sprites and widths)
// is emptied whole when its sprites grow past kTextSpriteCacheBytes.
std::shared_ptr<const TextSprite> CachedTextSprite(const std::string& utf8, const QFont& font, int32_t angleTenths,
                                                   ColorWord color);

constexpr size_t kTextSpriteCacheBytes = size_t{64} << 20;

// The advance width of `utf8` in `font` (as `metrics` measure it), kept in
// the same cache with the text's sprites; emptied whole past
// kTextWidthCacheEntries widths.
int32_t CachedTextWidth(const std::string& utf8, const QFont& font, const QFontMetrics& metrics);

constexpr size_t kTextWidthCacheEntries = 200000;

// The number of sprites held (for tests).
size_t TextSpriteCount();
