#pragma once
// The JOB argument of the ODB++ commands: a job folder as it is, or an
// archive (.zip, .tgz, .tar.gz, .tar, .gz, also packed inside one another)
// extracted as the main window's archive import does, into a temporary
// folder that is removed with this object.

#include <cstdio>
#include <string>

#include "app/odbpp/ArchiveMembers.h"

class OdbJobArgument {
public:
    OdbJobArgument() = default;
    ~OdbJobArgument();
    OdbJobArgument(const OdbJobArgument&) = delete;
    OdbJobArgument& operator=(const OdbJobArgument&) = delete;

    // A file is taken as an archive and extracted; anything else is the job
    // folder.  False, with the extraction's failure text, when the archive
    // is refused or holds no job.
    bool Open(const std::string& argument, std::string& error);

    // The folder to prepare: the argument, or the job root of the archive.
    const std::string& JobFolder() const { return jobFolder_; }

    // For an archive: "archive zip|tar|gzip", "job-root PATH" (relative to
    // the temporary folder, "." for the folder itself), "members N" (members
    // of every archive unpacked), "bytes N" (their files' bytes); also
    // after Remove.
    void PrintArchiveLines(std::FILE* out) const;

    // Removes the temporary folder; false, with the error text, when
    // something stays.  Done by the destructor too.
    bool Remove(std::string& error);

private:
    std::string jobFolder_;
    std::string temporaryFolder_;
    std::string jobRoot_;  // relative to the temporary folder; empty: no archive
    ArchiveExtraction extraction_;
};
