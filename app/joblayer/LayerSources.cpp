/*
 * Keeps one reader function per source kind in a map behind a mutex and opens files through it.
 * Installing a reader replaces the earlier one of its kind. Opening looks the reader up, runs it,
 * and turns a missing reader or a null result into an error text.
 */
#include "app/joblayer/LayerSources.h"

#include <map>
#include <mutex>

namespace {

std::mutex readersLock;
std::map<LayerSourceKind, LayerSourceReader>& Readers() {
    static std::map<LayerSourceKind, LayerSourceReader> readers;
    return readers;
}

}  // namespace

const char* LayerSourceKindName(LayerSourceKind kind) {
    switch (kind) {
        case LayerSourceKind::Drill:
            return "drill file";
        case LayerSourceKind::GCode:
            return "G-code program";
        case LayerSourceKind::PickAndPlace:
            return "pick-and-place list";
        case LayerSourceKind::VectorText:
            return "vector text";
    }
    return "source";
}

void InstallLayerSourceReader(LayerSourceKind kind, LayerSourceReader reader) {
    std::lock_guard<std::mutex> hold(readersLock);
    Readers()[kind] = std::move(reader);
}

std::unique_ptr<LayerSource> OpenLayerSource(LayerSourceKind kind, const std::string& path, std::string* error) {
    // The reader is copied out and run after the lock is released, so a long read does not block
    // other threads, and a reader may itself install or open a source without a deadlock.
    LayerSourceReader reader;
    {
        std::lock_guard<std::mutex> hold(readersLock);
        auto it = Readers().find(kind);
        if (it != Readers().end()) reader = it->second;
    }
    if (!reader) {
        if (error)
            *error =
                std::string("cannot read ") + path + ": no reader for a " + LayerSourceKindName(kind) + " is installed";
        return nullptr;
    }
    std::string text;
    auto source = reader(path, &text);
    // A failure without a text of its own still gets one.
    if (!source && error) *error = text.empty() ? "cannot read " + path : text;
    return source;
}
