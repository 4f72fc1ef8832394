#include "app/boarddraw/qt/TextSprites.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "app/boarddraw/qt/QImageCanvas.h"

namespace {

struct SpriteCache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const TextSprite>> sprites;
    size_t bytes = 0;
    std::unordered_map<std::string, int32_t> widths;
};

SpriteCache& Cache() {
    static SpriteCache cache;
    return cache;
}

// The font is the components' face at its pixel size: the size stands for it.
// Built in a buffer of the calling thread, so that finding a kept text
// allocates nothing.
const std::string& KeyOf(const std::string& utf8, const QFont& font, int32_t angleTenths, ColorWord color) {
    thread_local std::string key;
    const int32_t fields[3] = {font.pixelSize(), angleTenths, static_cast<int32_t>(color)};
    key.assign(reinterpret_cast<const char*>(fields), sizeof fields);
    key += utf8;
    return key;
}

std::shared_ptr<const TextSprite> MakeSprite(const QString& text, const QFont& font, int32_t angleTenths,
                                             QColor color) {
    const QFontMetrics metrics(font);
    // The glyphs' box below the anchor (the text is drawn with its
    // baseline one ascent down), widened for overhanging glyphs, turned.
    const int spare = 2 + metrics.height() / 4;
    QRectF box = metrics.boundingRect(text).translated(0, metrics.ascent());
    box = box.united(QRectF(0, 0, metrics.horizontalAdvance(text), metrics.height()));
    box.adjust(-spare, -spare, spare, spare);
    QTransform turn;
    if (angleTenths != 0) turn.rotate(-angleTenths / 10.0);
    const QRect turned = turn.mapRect(box).toAlignedRect();
    auto sprite = std::make_shared<TextSprite>();
    sprite->anchor = -turned.topLeft();
    // Drawn as on the canvas (an RGB32 image, glyphs without smoothing) on
    // a ground of another colour; the text's pixels are then lifted out.
    const QRgb ink = color.rgb() | 0xFF000000u;
    const QRgb ground = ~ink | 0xFF000000u;
    QImage drawn(std::max(turned.width(), 1), std::max(turned.height(), 1), QImage::Format_RGB32);
    drawn.fill(ground);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        painter.setPen(color);
        painter.translate(sprite->anchor);
        if (angleTenths != 0) painter.rotate(-angleTenths / 10.0);
        painter.drawText(QPointF(0, metrics.ascent()), text);
    }
    // Kept no larger than the inked pixels.
    QRect inked;
    for (int y = 0; y < drawn.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if (row[x] != ground) inked |= QRect(x, y, 1, 1);
    }
    if (inked.isEmpty()) return sprite;
    sprite->image = QImage(inked.size(), QImage::Format_ARGB32_Premultiplied);
    bool oneColour = true;
    for (int y = 0; y < inked.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(inked.top() + y)) + inked.left();
        QRgb* to = reinterpret_cast<QRgb*>(sprite->image.scanLine(y));
        for (int x = 0; x < inked.width(); ++x) {
            to[x] = from[x] == ground ? 0 : from[x];
            if (to[x] == 0) continue;
            oneColour = oneColour && to[x] == ink;
            if (x > 0 && to[x - 1] != 0)
                sprite->runs.back().right = x;
            else
                sprite->runs.push_back({y, x, x});
        }
    }
    if (oneColour) {
        sprite->ink = ink;
    } else {
        sprite->runs.clear();
    }
    sprite->anchor -= inked.topLeft();
    return sprite;
}

}  // namespace

std::shared_ptr<const TextSprite> CachedTextSprite(const std::string& utf8, const QFont& font, int32_t angleTenths,
                                                   ColorWord color) {
    SpriteCache& cache = Cache();
    const std::string& key = KeyOf(utf8, font, angleTenths, color);
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.sprites.find(key);
        if (found != cache.sprites.end()) return found->second;
    }
    auto sprite = MakeSprite(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), font, angleTenths,
                             QColorFromColorWord(color));
    const size_t size = static_cast<size_t>(sprite->image.sizeInBytes()) + key.size() + 64;
    std::lock_guard guard(cache.lock);
    if (cache.bytes + size > kTextSpriteCacheBytes) {
        cache.sprites.clear();
        cache.bytes = 0;
    }
    if (cache.sprites.emplace(key, sprite).second) cache.bytes += size;
    return sprite;
}

int32_t CachedTextWidth(const std::string& utf8, const QFont& font, const QFontMetrics& metrics) {
    SpriteCache& cache = Cache();
    const std::string& key = KeyOf(utf8, font, 0, 0);
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.widths.find(key);
        if (found != cache.widths.end()) return found->second;
    }
    const int32_t width =
        metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    std::lock_guard guard(cache.lock);
    if (cache.widths.size() >= kTextWidthCacheEntries) cache.widths.clear();
    cache.widths.emplace(key, width);
    return width;
}

size_t TextSpriteCount() {
    std::lock_guard guard(Cache().lock);
    return Cache().sprites.size();
}
