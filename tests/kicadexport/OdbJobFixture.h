#pragma once
// A real ODB++ job, as a folder or a ZIP archive, for the stand-in kicad-cli
// to deliver: the shared corpus job when it is present, else a small job of
// one signal layer with a few lines written here.  The archive is empty
// when `zip` is not installed.

#include <filesystem>
#include <string>

#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace kicadexport_test {

// The folder holding the small job written in `folder`.
inline std::filesystem::path FixtureOdbJobParent(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path jobParent = folder / "fixture-job";
    const fs::path odb = jobParent / "odb";
    mivra::test::WriteFileInFolders(odb / "matrix" / "matrix",
                                    "STEP {\n   COL=1\n   NAME=PCB\n}\n\nLAYER {\n   ROW=1\n   CONTEXT=BOARD\n"
                                    "   TYPE=SIGNAL\n   NAME=TOP\n   POLARITY=POSITIVE\n}\n");
    mivra::test::WriteFileInFolders(odb / "misc" / "info", "UNITS=MM\n");
    mivra::test::WriteFileInFolders(odb / "steps" / "pcb" / "stephdr", "UNITS=MM\n");
    mivra::test::WriteFileInFolders(odb / "steps" / "pcb" / "layers" / "top" / "features",
                                    "UNITS=MM\n$0 r250\n#\nL 0 0 10 0 0 P 0\nL 10 0 10 5 0 P 0\n"
                                    "L 10 5 0 5 0 P 0\n");
    return jobParent;
}

// The folder holding the job root "odb": the corpus job's, else the small
// job written in `folder`.
inline std::filesystem::path OdbJobParent(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (const auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok"); corpus && fs::is_directory(*corpus / "odb"))
        return *corpus;
    return FixtureOdbJobParent(folder);
}

inline std::string MakeOdbJobZip(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path zip = folder / "standin-job.zip";
    const fs::path jobParent = OdbJobParent(folder);
    const auto result =
        mivra::test::RunCommand("cd '" + jobParent.string() + "' && zip -qr '" + zip.string() + "' odb && echo ok");
    return result.output == "ok\n" ? zip.string() : std::string();
}

}  // namespace kicadexport_test
