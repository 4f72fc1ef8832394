#include "exporters/diptrace/LiveSnapshot.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/SpaceScan.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;

namespace {

// The reader reports its errors through the return codes; nothing is printed.
void IgnoreXmlError(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

struct ReaderCloser {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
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

std::string Attribute(xmlTextReader* reader, const char* name) {
    xmlChar* value = xmlTextReaderGetAttributeNs(reader, reinterpret_cast<const xmlChar*>(name), nullptr);
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

}  // namespace

SnapshotSummary ReadLiveSnapshot(const std::string& path) {
    if (fs::file_size(path) > kMaxSnapshotBytes) throw BridgeError("Live XML snapshot exceeds 128 MiB.");
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw BridgeError("Cannot read the live plugin snapshot.");
    // No network, no entity substitution, no external DTD: a document type
    // declaration is refused as soon as it is seen.
    std::unique_ptr<xmlTextReader, ReaderCloser> reader(
        xmlReaderForFd(fd.get(), path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) throw BridgeError("Cannot create the Windows XML reader.");
    xmlTextReaderSetErrorHandler(reader.get(), IgnoreXmlError, nullptr);

    std::int32_t components = 0, copper = 0, pads = 0, holes = 0, vias = 0;
    bool rootSeen = false;
    std::vector<std::string> elementPath;
    SpaceScan scan;
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        int type = xmlTextReaderNodeType(reader.get());
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            status = -1;
            break;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        int depth = xmlTextReaderDepth(reader.get());
        if (depth < 0) {
            status = -1;
            break;
        }
        if (depth > kMaxSnapshotDepth) throw BridgeError("XML nesting too deep.");
        const xmlChar* localName = xmlTextReaderConstLocalName(reader.get());
        elementPath.resize(static_cast<size_t>(depth));
        elementPath.emplace_back(localName ? reinterpret_cast<const char*>(localName) : "");
        if (depth == 0) {
            if (elementPath[0] != "Source" || Attribute(reader.get(), "Type") != "DipTrace-PCB")
                throw BridgeError("Plugin snapshot is not a DipTrace PCB.");
            rootSeen = true;
        } else if (depth == 3 && elementPath[1] == "Board" && elementPath[2] == "Components" &&
                   elementPath[3] == "Component") {
            std::string kind = Attribute(reader.get(), "Type");
            if (kind == "Via") ++vias;
            else if (kind == "Pad") ++pads;
            else if (kind == "MtHole") ++holes;
            else ++components;
        } else if (depth == 3 && elementPath[1] == "Board" && elementPath[2] == "CopperLayers" &&
                   elementPath[3] == "Lay") {
            ++copper;
        }
        ScanDrcElement(scan, elementPath, [&reader](const char* name) { return Attribute(reader.get(), name); });
    }
    if (status != 0 || !rootSeen || copper < 1) throw BridgeError("Invalid or incomplete live plugin snapshot.");
    AppendBridgeLog("SNAPSHOT copper=" + std::to_string(copper) + " components=" + std::to_string(components) +
                    " free_pads=" + std::to_string(pads) + " mounting_holes=" + std::to_string(holes) +
                    " vias=" + std::to_string(vias));
    SnapshotSummary summary;
    summary.Components = components;
    summary.CopperLayers = copper;
    summary.Space = ComputeSpaceFromDrc(scan);
    return summary;
}

}  // namespace diptrace_bridge
