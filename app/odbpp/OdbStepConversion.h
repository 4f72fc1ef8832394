#pragma once
// The conversion of one ODB++ step: every layer folder of the step is
// converted by one TODBpp into a file of the output folder whose name tells
// the layer import its kind, chosen by what the folder holds:
//   features and tools       drill: S_N_plated E and S_N_non_plated E (Excellon);
//                            a blind or buried span is skipped with a note; a
//                            drill layer of the matrix without its tools file
//                            is converted so too, with a note
//   components               the pick-and-place list S_N_Pick&Place.CSV
//   features                 S_N E (Gerber); E ".GM1" is the board outline;
//                            a layer negative in the matrix is the profile's
//                            area less its features (skipped with a note
//                            without a profile)
//   none of these            skipped, with a note for a layer of the matrix
//                            the import takes
// with S the step, N the folder's name and E the extension of its row in the
// layer file table.  A layer of the matrix the import takes whose folder the
// step lacks is named in a note.  Without an outline layer that draws at least one
// feature, the step's profile becomes S_profile.GM1 (an outline layer that
// draws nothing leaves no file).  Folder searches below the step and the job enter no link or
// mount point and stop at the job's depth limit.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class LayerConversion { Skip, Drill, Components, Features };

// One layer folder and how the step conversion converts it.
struct StepLayer {
    std::string name;       // the folder's name
    std::string extension;  // of its layer file row; empty without one
    LayerConversion conversion = LayerConversion::Skip;
    std::string inputPath;  // the features file (drill, features) or the components file
    std::string note;       // why a layer is skipped or how it took its slot; empty: none
    bool signal = false;    // a signal layer of the board by the matrix
    bool negative = false;  // POLARITY=NEGATIVE in the matrix
};

// What the step conversion finds before it converts: the step's folders and
// its layer folders in listing order.
struct StepSurvey {
    std::string layersFolder;
    std::string matrixFolder;  // empty: none
    std::string edaFolder;     // empty: none
    std::vector<StepLayer> layers;
};

// The job's matrix file (matrix/matrix below the step, else below the job
// root); empty when the job has none.
std::string FindLayerMatrixFile(const char* stepPath, const char* jobRoot);

// Finds the step's folders, reads the matrix (below the step, else below the
// job root) into the layer table with its signal row range, and chooses each
// layer folder's conversion.  False when the step has no "layers" folder or
// it cannot be listed.
bool SurveyStep(const char* stepPath, const char* jobRoot, StepSurvey& survey);

// What a step conversion wrote and left out: each file written (its kind
// "gerber", "excellon" or "pnp" and path), the converter's counts, and its
// diagnostics lines.
struct StepConversionReport {
    std::vector<std::pair<std::string, std::string>> files;
    int64_t features = 0;
    int64_t skipped = 0;
    int64_t holes = 0;
    int64_t slots = 0;
    int64_t skippedHoles = 0;  // of `skipped`
    int64_t diagnostics = 0;
    // Lines for the import's notes (no line end): layers skipped with a
    // reason or slotted by their name, signal layers without features,
    // every layer whose file gave diagnostics (not read whole: how many
    // lines, and the first, which names the input line), and what the
    // converter found amiss in a file it read (TODBpp::notes).
    std::vector<std::string> notes;
};

// Converts the step into outputFolder; true when at least one file was
// converted.  A missing step name is "X", an empty one "N".
bool ConvertStep(const char* stepName, const char* stepPath, const char* outputFolder, const char* jobRoot,
                 StepConversionReport* report = nullptr);
