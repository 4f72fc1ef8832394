/*
 * Builds a table of test cases, each pairing a function that damages a job folder on disk with the
 * exact sentence expected from the import. A test writes a whole job, runs one entry's function on
 * its folder, imports it and looks for that sentence. The functions overwrite or delete files in
 * place and keep no copy, so each entry needs a freshly written job. The sentences quote layer
 * names, counts and input line numbers, so the fixture, the replacement texts and the sentences
 * have to change together.
 */
#pragma once
// Jobs damaged or incomplete in one way each, built on the record-kinds job
// (tests/odbpp/OdbJobFixture.h), with what the import must say of them: a
// refusal, or a line of its notes.  Shared by the converter's command and
// the main window's tests.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/odbpp/OdbJobFixture.h"

namespace mivra::test {

struct DamagedJob {
    const char* name;
    // Takes the job's root folder, not a step. The entries that delete use fs::remove or
    // fs::remove_all, which raise no error when the path is absent: if the fixture stopped writing
    // that file, the job would silently stay undamaged.
    std::function<void(const fs::path& job)> damage;
    bool refused;      // nothing is imported; `said` is the refusal
    std::string said;  // the refusal, or a line of the notes
};

// The folder name is lower case while the matrix rows written below say TOP_LAYER. Expected
// sentences quote 'top_layer' where the folder is read and 'TOP_LAYER' where only the matrix row
// is left.
inline fs::path TopLayerFeatures(const fs::path& job) {
    return job / "steps" / "pcb" / "layers" / "top_layer" / "features";
}

// Three records: two pads and a line.
inline std::string ThreeRecords(const std::string& header) {
    // `header` lands between the units line and the symbol line and must bring its own newline: "F
    // 5\n" gives a declared count of 5 over the 3 records here, while "F 5" would run into "$0
    // r20".
    return "UNITS=INCH\n" + header + "$0 r20\nP 0.2 0.2 0 P 0 0\nP 0.4 0.2 0 P 0 0\nL 0.1 0.5 0.9 0.5 0 P 0\n";
}

inline std::vector<DamagedJob> DamagedJobs() {
    // The returned function holds its own copy of the text, because it runs after DamagedJobs has
    // returned and a reference to the parameter would dangle.
    auto features = [](std::string text) {
        return [text](const fs::path& job) { WriteText(TopLayerFeatures(job), text); };
    };
    // Shared by two entries: a file of no bytes and one with units, count and symbol but no record
    // must give the same note.
    const std::string empty = "layer 'top_layer' is a signal layer that holds no feature: no copper of it is imported";
    return {
        {"matrix missing", [](const fs::path& job) { fs::remove(job / "matrix" / "matrix"); }, true,
         "The ODB++ job has no layer matrix (matrix/matrix): without it the kind of no layer is known; nothing was "
         "imported."},
        {"signal features empty", features(""), false, empty},
        {"signal features with a header only", features("UNITS=INCH\nF 0\n$0 r20\n"), false, empty},
        {"signal layer without a features file", [](const fs::path& job) { fs::remove(TopLayerFeatures(job)); }, false,
         "layer 'top_layer' is a signal layer without a features file: no copper of it is imported"},
        {"declared count larger", features(ThreeRecords("F 5\n")), false,
         "layer 'top_layer' declares 5 features (F 5) but holds 3: the file is cut short or damaged"},
        {"declared count smaller", features(ThreeRecords("F 2\n")), false,
         "layer 'top_layer' declares 2 features (F 2) but holds 3: the file is cut short or damaged"},
        {"cut inside a record",
         features("UNITS=INCH\n$0 r20\nP 0.2 0.2 0 P 0 0\nL 0.1 0.5 0.9 0.5 0 P 0\nP 0.4 0.2 0 P"), false,
         "layer 'top_layer' not read whole: the file ends inside its record at input line 5: cut short"},
        {"cut at a record boundary", features("UNITS=INCH\nF 4\n$0 r20\nP 0.2 0.2 0 P 0 0\nP 0.4 0.2 0 P 0 0\n"), false,
         "layer 'top_layer' declares 4 features (F 4) but holds 2: the file is cut short or damaged"},
        {"drill layer cut at a record boundary",
         [](const fs::path& job) {
             // The last record is complete, so only the count gives the cut away: F 3 against two
             // pads. This holds the drill layer to the same check as the signal layer.
             WriteText(job / "steps" / "pcb" / "layers" / "drill" / "features",
                       "UNITS=INCH\nF 3\n$0 r31.5\nP 0.2 0.2 0 P 0 0\nP 0.4 0.2 0 P 0 0\n");
         },
         false, "layer 'drill' declares 3 features (F 3) but holds 2: the file is cut short or damaged"},
        {"matrix without types",
         [](const fs::path& job) {
             WriteText(job / "matrix" / "matrix", "LAYER {\nROW=1\nNAME=TOP_LAYER\n}\nLAYER {\nROW=2\nNAME=DRILL\n}\n");
         },
         false, "layer 'top_layer' takes the slot of its name (.GTL): the matrix gives no layer type"},
        {"surface contours wound against their flags",
         features("UNITS=INCH\nS P 0\nOB 0.2 0.2 I\nOS 0.8 0.2\nOS 0.8 0.8\nOS 0.2 0.8\nOE\n"
                  "OB 0.4 0.4 H\nOS 0.4 0.6\nOS 0.6 0.6\nOS 0.6 0.4\nOE\nSE\n"),
         false, "layer 'top_layer' has 2 surface contours wound against their island/hole flag: read as the flag says"},
        {"layer folder missing",
         [](const fs::path& job) { fs::remove_all(job / "steps" / "pcb" / "layers" / "top_layer"); }, false,
         "layer 'TOP_LAYER' of the matrix has no folder in the step: nothing of it is imported"},
        {"drill layer without its tools file",
         [](const fs::path& job) { fs::remove(job / "steps" / "pcb" / "layers" / "drill" / "tools"); }, false,
         "drill layer 'drill' has no tools file: its holes are read with the sizes of its features' symbols"},
        {"line record cut short", features("UNITS=INCH\n$0 r20\nP 0.2 0.2 0 P 0 0\nL 0.1 0.5 0.9\nP 0.4 0.2 0 P 0 0\n"),
         false, "layer 'top_layer' not read whole: line record at input line 4 lacks its end y: L 0.1 0.5 0.9"},
        {"text record cut short", features("UNITS=INCH\n$0 r20\nP 0.2 0.2 0 P 0 0\nT 0.1 0.8 standard P 0 0.1 0.15\n"),
         false,
         "layer 'top_layer' not read whole: text record at input line 4 lacks its width factor: T 0.1 0.8 standard P 0 "
         "0.1 0.15"},
        {"barcode record cut short",
         features("UNITS=INCH\n$0 r20\nP 0.2 0.2 0 P 0 0\nB 0.2 0.65 UPC39 standard P 0 E 0.005 0.1 N N\n"), false,
         "layer 'top_layer' not read whole: barcode record at input line 4 lacks its background flag: B 0.2 0.65 UPC39 "
         "standard P 0 E 0.005 0.1 N N"},
        {"contour arc cut short",
         features("UNITS=INCH\n$0 r20\nP 0.2 0.2 0 P 0 0\nS P 0\nOB 1.2 0.9 I\nOS 1.2 1.4\nOC 1.9 0.9 1.6\nOE\nSE\n"),
         false, "layer 'top_layer' not read whole: contour record at input line 7 lacks its centre y: OC 1.9 0.9 1.6"},
        {"units record cut short", features("UNITS=IN\n$0 r20\nP 0.2 0.2 0 P 0 0\n"), false,
         "layer 'top_layer' not read whole: units record at input line 1 lacks its unit (INCH or MM): UNITS=IN"},
        {"surface hole where two islands overlap",
         features("UNITS=INCH\nS P 0\nOB 0.2 0.2 I\nOS 0.2 0.8\nOS 0.8 0.8\nOS 0.8 0.2\nOE\n"
                  "OB 0.5 0.3 I\nOS 0.5 0.7\nOS 1.1 0.7\nOS 1.1 0.3\nOE\n"
                  "OB 0.55 0.4 H\nOS 0.75 0.4\nOS 0.75 0.6\nOS 0.55 0.6\nOE\nSE\n"),
         false,
         "layer 'top_layer' has a surface hole where two islands of its surface overlap (in the surface at input line "
         "2): the islands' union fills it there"},
        {"negative layer without a profile",
         [](const fs::path& job) {
             // Both steps are needed for this note: the matrix turns the layer negative, and the
             // profile that its image would be taken from is then deleted.
             WriteText(job / "matrix" / "matrix",
                       "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=TOP_LAYER\nPOLARITY=NEGATIVE\n}\n" +
                           MatrixLayerBlock(2, "DRILL", "DRILL"));
             fs::remove(job / "steps" / "pcb" / "profile");
         },
         false,
         "layer 'top_layer' is negative in the matrix and the step has no profile to take its image from: not "
         "imported"},
    };
}

}  // namespace mivra::test
