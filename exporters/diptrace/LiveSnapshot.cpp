#include "exporters/diptrace/LiveSnapshot.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/SpaceScan.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunkBytes = 1 << 20;

// What the parse found, filled by the element callbacks.  A refusal stops
// the parser at once; the first one found is reported.
struct SnapshotReading {
    xmlParserCtxt* parser = nullptr;
    std::vector<std::string> path;  // entry k names the ancestor at depth k
    size_t depth = 0;               // elements open
    std::int32_t components = 0, copper = 0, pads = 0, holes = 0, vias = 0;
    bool rootSeen = false;
    const char* refusal = nullptr;
    SpaceScan scan;
    // The attributes of the element being started (SAX2: local name,
    // prefix, namespace, value start, value end for each).
    const xmlChar** attributes = nullptr;
    int attributeCount = 0;

    void Refuse(const char* message) {
        if (!refusal) refusal = message;
        xmlStopParser(parser);
    }

    // The value of the attribute of that local name without a namespace;
    // empty when there is none.
    std::string Attribute(const char* name) const {
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i;
            if (attribute[2] != nullptr || std::strcmp(reinterpret_cast<const char*>(attribute[0]), name) != 0)
                continue;
            return std::string(reinterpret_cast<const char*>(attribute[3]),
                               static_cast<size_t>(attribute[4] - attribute[3]));
        }
        return {};
    }
};

void OnStartElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
    auto& reading = *static_cast<SnapshotReading*>(context);
    if (reading.refusal) return;
    const size_t depth = reading.depth++;
    if (depth > static_cast<size_t>(kMaxSnapshotDepth)) return reading.Refuse("XML nesting too deep.");
    reading.attributes = attributes;
    reading.attributeCount = attributeCount;
    // The strings keep their storage from element to element.
    auto& path = reading.path;
    path.resize(depth + 1);
    path.back().assign(reinterpret_cast<const char*>(localName));
    if (depth == 0) {
        if (path[0] != "Source" || reading.Attribute("Type") != "DipTrace-PCB")
            return reading.Refuse("Plugin snapshot is not a DipTrace PCB.");
        reading.rootSeen = true;
    } else if (depth == 3 && path[1] == "Board" && path[2] == "Components" && path[3] == "Component") {
        const std::string kind = reading.Attribute("Type");
        if (kind == "Via")
            ++reading.vias;
        else if (kind == "Pad")
            ++reading.pads;
        else if (kind == "MtHole")
            ++reading.holes;
        else
            ++reading.components;
    } else if (depth == 3 && path[1] == "Board" && path[2] == "CopperLayers" && path[3] == "Lay") {
        ++reading.copper;
    }
    ScanDrcElement(reading.scan, path, [&reading](const char* name) { return reading.Attribute(name); });
}

void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& reading = *static_cast<SnapshotReading*>(context);
    if (reading.depth > 0) --reading.depth;
}

// A document type declaration is refused as soon as it begins, before any
// of its declarations is read.
void OnDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<SnapshotReading*>(context)->Refuse("Invalid or incomplete live plugin snapshot.");
}

// Errors are judged from the parse's result; nothing is printed.
void IgnoreError(void*, xmlError*) {}
void IgnoreGenericError(void*, const char*, ...) {}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

SnapshotSummary ReadLiveSnapshot(const std::string& path) {
    if (fs::file_size(path) > kMaxSnapshotBytes) throw BridgeError("Live XML snapshot exceeds 128 MiB.");
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw BridgeError("Cannot read the live plugin snapshot.");

    // A forward-only SAX parse: nothing of the document is kept but the
    // element path, the counters and the rule scan.  No network, no entity
    // substitution, no external subset.
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.internalSubset = OnDocumentType;
    handler.externalSubset = OnDocumentType;
    handler.serror = IgnoreError;
    // Encoding errors are reported through the thread's generic handler.
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    SnapshotReading reading;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreatePushParserCtxt(&handler, &reading, nullptr, 0, path.c_str()));
    if (!parser) throw BridgeError("Cannot create the Windows XML reader.");
    reading.parser = parser.get();
    if (xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING) != 0)
        throw BridgeError("Cannot parse plugin snapshot.");

    std::vector<char> buffer(kReadChunkBytes);
    bool readFailed = false;
    while (!reading.refusal) {
        ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (xmlParseChunk(parser.get(), buffer.data(), static_cast<int>(n), n == 0) != 0 || n == 0) break;
    }
    if (reading.refusal && reading.refusal != std::string_view("Invalid or incomplete live plugin snapshot."))
        throw BridgeError(reading.refusal);
    if (readFailed || reading.refusal || !parser->wellFormed || !reading.rootSeen || reading.copper < 1)
        throw BridgeError("Invalid or incomplete live plugin snapshot.");
    AppendBridgeLog("SNAPSHOT copper=" + std::to_string(reading.copper) +
                    " components=" + std::to_string(reading.components) + " free_pads=" + std::to_string(reading.pads) +
                    " mounting_holes=" + std::to_string(reading.holes) + " vias=" + std::to_string(reading.vias));
    SnapshotSummary summary;
    summary.Components = reading.components;
    summary.CopperLayers = reading.copper;
    summary.Space = ComputeSpaceFromDrc(reading.scan);
    return summary;
}

}  // namespace diptrace_bridge
