/*
 * Copies the shipped sample tree into the data folder when it is missing there, then fills the
 * empty folder settings. The copy has to come first, because a setting is filled only if its
 * folder exists at that moment. A path that cannot be built becomes an empty string, and the steps
 * that need it are skipped.
 */
#include "app/mainwindow/SampleFolders.h"

#include <string>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/FolderWalks.h"
#include "app/core/PathParts.h"
#include "app/mainwindow/MainSettings.h"

namespace {

constexpr const char* kSamples = "Samples";

// The data folder joined with the name; empty when there is none.
std::string DataPathOf(const char* name) {
    char path[kDataPathSize] = "";
    try {
        GetDataPath(path, sizeof path, name);
    } catch (const EConvertError&) {
        return "";
    }
    return path;
}

void PointAtSample(std::string& setting, const char* subfolder) {
    // A folder already set is kept without checking that it exists.
    if (!setting.empty()) return;
    const std::string folder = DataPathOf(subfolder);
    if (!folder.empty() && FolderExists(folder.c_str())) setting = folder;
}

}  // namespace

void CopySampleFolders(MainSettings& settings) {
    char shipped[kDataPathSize] = "";
    try {
        GetProgramPath(shipped, sizeof shipped, kSamples);
    } catch (const EConvertError&) {
        shipped[0] = '\0';
    }
    const std::string target = DataPathOf(kSamples);
    // An existing target is left alone, so samples the user edited or deleted there are not
    // brought back.
    if (shipped[0] && FolderExists(shipped) && !target.empty() && !FolderExists(target.c_str())) {
        int counter = 0;
        const int files = CopyFolderTree(shipped, "*.*", target.c_str(), &counter);
        DebugPrintf("Sample folders copied: %d file(s)\r\n", files);
    }
    PointAtSample(settings.openPath, kSamples);
    PointAtSample(settings.openPath2, "Samples/Gerbers");
    PointAtSample(settings.openPathDxf, "Samples/DXFs");
    PointAtSample(settings.biPath, "Samples/Bitmaps");
    PointAtSample(settings.odbFile, "Samples/ODB++");
}
