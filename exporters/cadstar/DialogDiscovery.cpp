/*
 * Reads the dialog resources of a library image into a DialogSearch and picks the single one with
 * the expected title. Loading stops at the first bad resource, and its failure is thrown before
 * any title is compared, so a match found earlier does not hide a damaged library. The chosen
 * template then goes to CheckExportDialog, whose answer is returned.
 */
#include "exporters/cadstar/DialogDiscovery.h"

#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

constexpr std::uint32_t kMaxDialogResourceBytes = 1'048'576;
// A resource library larger than this is not read.
constexpr std::uint64_t kMaxResourceLibraryBytes = 512ull * 1024 * 1024;

}  // namespace

bool LoadDialogResource(const bridgecommon::PeResource& resource, DialogSearch& search) {
    try {
        if (resource.size < 1 || resource.size > kMaxDialogResourceBytes) Fail("Invalid dialog resource size");
        if (!resource.dataInImage) Fail("Cannot load dialog");
        search.dialogs.push_back(ReadDialogTemplate(resource.data));
        return true;
    } catch (const std::exception& error) {
        // The exception becomes stored text, so the caller can end its loop and decide when to
        // report it.
        search.failure = error.what();
        return false;
    }
}

bool FindExportDialog(const std::string& resourceLibraryPath) {
    AbsolutePathNoReparse(resourceLibraryPath);
    std::string image;
    try {
        image = ReadFileBounded(resourceLibraryPath, kMaxResourceLibraryBytes);
    } catch (const std::runtime_error&) {
        Fail("Cannot read CADSTAR resources");
    }
    std::vector<bridgecommon::PeResource> resources;
    bridgecommon::PeStatus status = ListPeResources(image, bridgecommon::kPeResourceDialog, resources);
    if (status == bridgecommon::PeStatus::NotPe || status == bridgecommon::PeStatus::Malformed) {
        Fail("Cannot read CADSTAR resources");
    }
    DialogSearch search;
    for (const bridgecommon::PeResource& resource : resources) {
        if (!LoadDialogResource(resource, search)) break;
    }
    if (!search.failure.empty()) throw std::runtime_error(search.failure);
    // A broken resource tree is reported after the dialogs it did yield, so a dialog's own failure
    // takes precedence.
    if (status == bridgecommon::PeStatus::BadTree) Fail("Cannot enumerate dialogs");
    const DialogTemplate* candidate = nullptr;
    for (const DialogTemplate& dialog : search.dialogs) {
        if (dialog.Title != u"ODB++ Export") continue;
        // Two dialogs with this title leave no way to tell which one is meant.
        if (candidate != nullptr) Fail("Ambiguous export dialog");
        candidate = &dialog;
    }
    if (candidate == nullptr) Fail("No recognized export dialog");
    return CheckExportDialog(*candidate);
}

}  // namespace cadstar
