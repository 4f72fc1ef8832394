#pragma once
// Gerber import profiles ("*.CGIC" files in the data folder): per role code,
// the file-name endings by which a CAD program's files are recognised, and
// the RS-274-D number format to assume for files without format statements.
// A profile is a settings file with the one section "GerberImport".
//
// A pattern is a list of alternatives separated by ';'; each is trimmed of
// blanks, empty ones are skipped, and an alternative matches a file whose
// name ends with it, ASCII letter case ignored (no wildcards).

#include <array>
#include <string>
#include <vector>

#include "app/gerber/ApertureList.h"
#include "app/gerberbrowser/LayerRoles.h"

constexpr const char* kImportProfileSection = "GerberImport";
constexpr const char* kImportProfileExtension = ".CGIC";
constexpr int kProfilePatternBytes = 260;
constexpr int kImportProfileNameLimit = 128;

// Slot i holds the pattern of role code i.
using ImportProfilePatterns = std::array<std::string, LayerRoleCode::kCount>;

// Reads a profile: patterns of the keyed slots (other slots empty) and the
// number format; the settings' list path stays.  False when the file is missing.
bool ReadImportProfile(const std::string& path, ImportProfilePatterns& patterns, Rs274dSettings& settings);
// Writes every key in one replacement of the file; false when it could not be written.
bool WriteImportProfile(const std::string& path, const ImportProfilePatterns& patterns,
                        const Rs274dSettings& settings);

// The next non-empty alternative from `position` on (moved past it); false at the end.
bool NextPatternAlternative(std::string& alternative, size_t& position, const std::string& pattern);
// Whether the file name ends with one of the pattern's alternatives (letter
// case ignored); the import assigns a file to a role by this.
bool PatternMatches(const std::string& pattern, const std::string& fileName);

// The base names of the "*.CGIC" files of a folder (letter case of the
// extension ignored), shorter than 128 characters, in the folder's listing order.
std::vector<std::string> ListImportProfiles(const std::string& folder);
// The profile file of a name in the folder ("" when there is none).
std::string FindImportProfile(const std::string& folder, const std::string& name);

// Removes the common beginning of the non-empty patterns, so that files that
// differ only in the letters T and B of ".GTL" and ".GBL" keep "TL" and "BL".
void StripCommonPrefix(ImportProfilePatterns& patterns);
