#pragma once
// Helpers of the Gerber tests: a layer read from text, and short summaries of
// its objects.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/gerber/Gerber.h"

namespace mivra::test {

struct LayerOptions {
    double dotsPerInch = 1000.0;
    double growth = 0.0;
    bool negative = false;
    bool fixedSize = false;
    bool invertedStamping = false;
    int mirrorFlags = 0;
    bool singleDot = false;
};

inline std::unique_ptr<Gerber> ReadGerberText(const std::string& text, const LayerOptions& options = {}) {
    std::string copy = text;
    std::FILE* file = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    if (copy.empty()) file = std::tmpfile();
    auto layer =
        std::make_unique<Gerber>(file, options.dotsPerInch, options.growth, options.negative, options.fixedSize,
                                 options.invertedStamping, options.mirrorFlags, options.singleDot);
    std::fclose(file);
    return layer;
}

inline std::vector<const GerberObject*> Objects(const Gerber& layer) {
    std::vector<const GerberObject*> objects;
    for (const GerberObject* object = layer.objectHead; object; object = object->next) objects.push_back(object);
    return objects;
}

// "F x y" for a flash, "L x0 y0 x1 y1" for a draw, "A cx cy r" for an arc,
// in whole dots with y up as in the file, joined by " | ".
inline std::string Summary(const Gerber& layer) {
    std::string text;
    auto dots = [](double value) { return std::to_string(static_cast<long>(value < 0 ? value - 0.5 : value + 0.5)); };
    for (const GerberObject* object : Objects(layer)) {
        if (!text.empty()) text += " | ";
        if (object->kind == kObjectFlash) {
            text += "F " + dots(object->a) + " " + dots(-object->b);
        } else if (object->kind == kObjectDraw) {
            text += "L " + dots(object->a) + " " + dots(-object->b) + " " + dots(object->c) + " " + dots(-object->d);
        } else {
            text += "A " + dots(object->a) + " " + dots(-object->b) + " " + dots(object->radius);
        }
    }
    return text;
}

}  // namespace mivra::test
