#pragma once
// Sources that fill a job layer without a raster: drill data, a G-code
// program, a pick-and-place list and a vector text.  The subsystems that read
// those files install a reader for their kind; until one is installed,
// opening such a file fails with a text that says so.

#include <functional>
#include <memory>
#include <string>

enum class LayerSourceKind { Drill, GCode, PickAndPlace, VectorText };

class TPickAndPlaceClass;

// One opened source; the job layer owns it once attached.
class LayerSource {
public:
    virtual ~LayerSource() = default;
    virtual LayerSourceKind Kind() const = 0;
    // The name the layer shows as its source: the file the source came from,
    // or the name of the program or text.
    virtual std::string SourceName() const = 0;
    // The component list a pick-and-place source holds, which the layer
    // draws; null for other sources.
    virtual const TPickAndPlaceClass* ComponentList() const { return nullptr; }
};

// Reads a file into a source; null with a text in *error on failure.
using LayerSourceReader = std::function<std::unique_ptr<LayerSource>(const std::string& path, std::string* error)>;

void InstallLayerSourceReader(LayerSourceKind kind, LayerSourceReader reader);
std::unique_ptr<LayerSource> OpenLayerSource(LayerSourceKind kind, const std::string& path, std::string* error);
const char* LayerSourceKindName(LayerSourceKind kind);
