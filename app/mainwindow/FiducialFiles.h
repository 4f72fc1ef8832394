#pragma once
// The fiducial aperture files: small Gerber RS-274X targets with the
// extension ".MVF" in the folder "Fiducial" beside the program.  A file is
// offered when it holds 10 to 8,000 bytes; its name without folder and
// extension is the name the operator sees.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kSmallestFiducialFile = 10;
constexpr uint64_t kLargestFiducialFile = 8000;
constexpr const char* kFiducialPattern = "*.MVF";
constexpr const char* kDefaultFiducial = "Target 3";

// The fiducial folder of the program.
std::string FiducialFolder();
// "<folder>/<name>.MVF".
std::string FiducialFileOf(const std::string& folder, const std::string& name);
// The name without folder and extension.
std::string FiducialBaseName(const std::string& path);
// The base names of the folder's files matching the pattern that hold 10
// to 8,000 bytes, in the folder's listing order (by name, case ignored);
// folders are skipped.  `examined` counts the entries looked at.
std::vector<std::string> ListFiducialFiles(const std::string& folder, const char* pattern, int* examined);
// An existing file: the path itself, else the name in the fiducial folder;
// empty when neither exists.
std::string FiducialFilePath(const std::string& nameOrPath);
