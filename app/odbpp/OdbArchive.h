#pragma once
// ODB++ archive extraction: a job that arrives as one archive (.zip, .tgz
// or .tar.gz, .tar, or a gzip file holding a tar) is unpacked into a
// destination folder, and the job's root folder is found in what came out,
// also below wrapper folders and inside further archives packed in the
// first (at most kMaxNestedArchives of them, kNestedArchiveDepthLimit
// levels deep).  The archive import of the main window unpacks into a fresh
// folder and hands the root to the folder import.
//
// The functions answer true or false; the extraction record says why it
// failed, and counts and bounds everything it unpacks (ArchiveMembers.h).
// What was unpacked stays where it is, whether the extraction succeeded or
// not, except the file of a member that failed, and everything the
// extraction made when the size limit refused it.  The tar of a gzip file is
// inflated as it is read, once from its start: it ends at its first
// end-of-archive record, each member is held against the size limit before
// its file is made and as it is written, and nothing but the members is
// written (no temporary file).
//
// Everything runs on the caller's thread; the process's current folder is
// never used.

#include <cstdio>
#include <string>
#include <vector>

#include "app/odbpp/ArchiveMembers.h"
#include "app/odbpp/TarReader.h"

constexpr int kMaxNestedArchives = 16;
constexpr int kNestedArchiveDepthLimit = 4;
// The job root is looked for at most this many folders below the destination (less one).
constexpr int kJobRootSearchDepthLimit = 9;
// Archives inside archives are looked for this many folders down.
constexpr int kNestedArchiveSearchDepth = 8;

// Unpacks the archive into the folder (which exists, or is made) and finds
// the job root; on success the folder becomes the root.  False when the
// archive cannot be unpacked or holds no job.
bool ExtractOdbArchive(const char* archive, std::string& folder, ArchiveExtraction& extraction);

// One archive by its kind: gzip data by its signature, then ".tar" and
// ".zip" by the name's extension, anything else as zip, then as tar.
bool ExtractArchiveInto(const std::string& archive, const std::string& destination, ArchiveExtraction& extraction);
bool ExtractTarInto(const std::string& tar, const std::string& destination, ArchiveExtraction& extraction);
bool ExtractGzipTarInto(const std::string& gzip, const std::string& destination, ArchiveExtraction& extraction);
bool ExtractZipInto(const std::string& zip, const std::string& destination, ArchiveExtraction& extraction);
// The first folder, in listing order and depth first from `folder` (at
// `depth`), that has a "steps" folder with a step holding "layers" (names
// ASCII case ignored).  Links are not entered.
bool FindOdbJobRoot(const std::string& folder, std::string& root, int depth);
bool IsOdbJobFolder(const std::string& folder);
// Unpacks the archives found below the folder, each beside itself into a
// folder of its base name, until a job root is found in one.  `count`
// counts the archives unpacked over all levels.  A nested archive that
// fails after it gave members ends the extraction; one that is no archive
// at all is passed over.
bool ExtractNestedArchives(const std::string& folder, std::string& root, int depth, int& count,
                           ArchiveExtraction& extraction);
// The archive files below the folder in listing order, depth first, down to
// kNestedArchiveSearchDepth, until kMaxNestedArchives are listed.
void CollectNestedArchives(const std::string& folder, std::vector<std::string>& list, int depth);
// The folder beside the archive named after it without its extension (or
// ".tar.gz"), made when missing (and then one of the extraction's).
bool MakeNestedArchiveFolder(const std::string& archive, std::string& folder, ArchiveExtraction& extraction);

// The text from the last '.' after the last '/', '\' or ':'; empty without.
std::string FileExtension(const std::string& path);
bool HasExtensionNoCase(const std::string& path, const char* extension);
// The file begins with the gzip signature 1F 8B.
bool HasGzipSignature(const std::string& path);
// ".zip", ".tgz", ".tar" or ".gz" (any case), or gzip data.
bool IsArchiveFileName(const std::string& path);

// The callbacks of a tar stream over a C file stream opened for binary
// reading; the stream's close closes the file.
void SetTarStreamOverFile(TarStream& stream, std::FILE* file);
