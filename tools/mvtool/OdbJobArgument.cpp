/*
 * Resolves the job argument to a folder, unpacking a regular file into a new temporary folder
 * first. Open records that folder's path and Remove clears it once deletion succeeds. The
 * destructor calls Remove again, so early returns in a command still clean up.
 */
#include "tools/mvtool/OdbJobArgument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>

#include "app/odbpp/OdbArchive.h"
#include "app/odbpp/OdbPrepare.h"
#include "platform/ShellFolders.h"

OdbJobArgument::~OdbJobArgument() {
    std::string ignored;
    Remove(ignored);
}

bool OdbJobArgument::Open(const std::string& argument, std::string& error) {
    jobFolder_ = argument;
    struct stat info;
    // A path that cannot be read also passes as a job folder, so the later preparation has to
    // report it.
    if (stat(argument.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    std::string folder = mivra::platform::TempFolderPath() + "/MvODB-archive-XXXXXX";
    if (!mkdtemp(folder.data())) {
        error = folder + ": cannot create the temporary folder";
        return false;
    }
    // Recorded before extraction so that a refused archive's partial output is still removed.
    temporaryFolder_ = folder;
    if (!ExtractOdbArchive(argument.c_str(), folder, extraction_)) {
        error = extraction_.failure;
        return false;
    }
    jobFolder_ = folder;
    // The extra 1 skips the slash: /tmp/a and /tmp/a/job give "job", equal paths give ".".
    jobRoot_ = jobFolder_.size() > temporaryFolder_.size() ? jobFolder_.substr(temporaryFolder_.size() + 1) : ".";
    return true;
}

void OdbJobArgument::PrintArchiveLines(std::FILE* out) const {
    if (jobRoot_.empty()) return;
    std::fprintf(out, "archive %s\n", ArchiveKindName(extraction_.kind));
    std::fprintf(out, "job-root %s\n", jobRoot_.c_str());
    std::fprintf(out, "members %" PRIu32 "\n", extraction_.members);
    std::fprintf(out, "bytes %" PRIu64 "\n", extraction_.bytes);
}

bool OdbJobArgument::Remove(std::string& error) {
    if (temporaryFolder_.empty()) return true;
    if (!odb_prepare::RemoveTree(temporaryFolder_, 0)) {
        error = "Could not remove the extracted archive: " + temporaryFolder_;
        return false;
    }
    // Makes repeated calls harmless; after a failure the path stays for another try.
    temporaryFolder_.clear();
    return true;
}
