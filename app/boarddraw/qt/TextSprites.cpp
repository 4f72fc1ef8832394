#include "app/boarddraw/qt/TextSprites.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/boarddraw/qt/QImageCanvas.h"

namespace {

// A kept text: the font's pixel size stands for the components' face.  The
// text sits in the key itself when it is short (as component names are).
// Its width and its sprites of every turn and colour share one entry, so
// that the sprite asked for right after the width is found in the entry
// just read.
struct TextKey {
    int32_t pixelSize;
    std::string text;
    bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
    size_t operator()(const TextKey& key) const {
        return (std::hash<std::string_view>()(key.text) ^ static_cast<uint32_t>(key.pixelSize)) * 0x100000001B3ull;
    }
};

struct TurnedSprite {
    int32_t angleTenths;
    ColorWord color;
    std::shared_ptr<const TextSprite> sprite;
};

struct TextEntry {
    int32_t width = -1;  // not measured yet
    std::vector<TurnedSprite> sprites;
};

struct SpriteCache {
    std::mutex lock;
    std::unordered_map<TextKey, TextEntry, TextKeyHash> texts;
    size_t bytes = 0, spriteCount = 0, widthCount = 0;
    void Empty() {
        texts.clear();
        bytes = spriteCount = widthCount = 0;
    }
};

SpriteCache& Cache() {
    static SpriteCache cache;
    return cache;
}

// Built in a key of the calling thread, so that finding a kept text
// allocates nothing.
const TextKey& KeyOf(const std::string& utf8, const QFont& font) {
    thread_local TextKey key;
    key.pixelSize = font.pixelSize();
    key.text.assign(utf8);
    return key;
}

const TurnedSprite* FindTurned(const TextEntry& entry, int32_t angleTenths, ColorWord color) {
    for (const TurnedSprite& turned : entry.sprites)
        if (turned.angleTenths == angleTenths && turned.color == color) return &turned;
    return nullptr;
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
    const TextKey& key = KeyOf(utf8, font);
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.texts.find(key);
        if (found != cache.texts.end())
            if (const TurnedSprite* turned = FindTurned(found->second, angleTenths, color)) return turned->sprite;
    }
    auto sprite = MakeSprite(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), font, angleTenths,
                             QColorFromColorWord(color));
    const size_t size = static_cast<size_t>(sprite->image.sizeInBytes()) + key.text.size() + 64;
    std::lock_guard guard(cache.lock);
    if (cache.bytes + size > kTextSpriteCacheBytes) cache.Empty();
    TextEntry& entry = cache.texts[key];
    if (!FindTurned(entry, angleTenths, color)) {
        entry.sprites.push_back({angleTenths, color, sprite});
        cache.bytes += size;
        ++cache.spriteCount;
    }
    return sprite;
}

int32_t CachedTextWidth(const std::string& utf8, const QFont& font, const QFontMetrics& metrics) {
    SpriteCache& cache = Cache();
    const TextKey& key = KeyOf(utf8, font);
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.texts.find(key);
        if (found != cache.texts.end() && found->second.width >= 0) return found->second.width;
    }
    const int32_t width =
        metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    std::lock_guard guard(cache.lock);
    if (cache.widthCount >= kTextWidthCacheEntries) cache.Empty();
    TextEntry& entry = cache.texts[key];
    if (entry.width < 0) {
        entry.width = width;
        ++cache.widthCount;
    }
    return width;
}

size_t TextSpriteCount() {
    std::lock_guard guard(Cache().lock);
    return Cache().spriteCount;
}
