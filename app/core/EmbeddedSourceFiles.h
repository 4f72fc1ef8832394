#pragma once
// Source files embedded in a project file, so that it opens on another
// machine: each is one record 0x40000007, a nested sequence holding the path
// it was embedded under (path text 0x20000001) and its bytes compressed
// (0x30000001).  Extracted copies go into a folder of the load; the list of
// embedded files maps each stored path to its copy.
//
// Stored paths come from outside: only their last part (after '/', '\' or
// ':') names the copy, names "", "." and ".." are refused, and the copy
// always lies directly inside the extraction folder.

#include <string>

#include "app/core/CNCProjectClass.h"

class Tarray;

constexpr uint32_t kEmbeddedFileRecord = 0x40000007;
constexpr uint32_t kEmbeddedSourcePathId = 0x20000001;
constexpr uint32_t kEmbeddedContentsId = 0x30000001;

// Appends the file as record 0x40000007 and lists it; false when the path is
// already listed (each file once per save), the file cannot be read, is
// empty, or does not compress.
bool EmbedSourceFile(CNCProjectClass& project, const char* path, Tarray& list);

// Writes the file of one 0x40000007 record into `folder`.  When the name is
// taken there, the file goes into a new subfolder "~%X" whose path replaces
// `folder` (at most folderSize bytes), so the files that follow in the same
// load go there too.  The copy's path goes to outPath (at most outSize
// bytes, when given) and into the list.  False when a record is missing, the
// name is refused, or the file cannot be written.
bool ExtractEmbeddedFile(CNCProjectClass& nested, char* folder, Tarray& list, int outSize, int folderSize,
                         char* outPath = nullptr);

// Where the file embedded under `stored` now lies: the first entry of the
// list whose saved path equals it exactly; false when none does.
bool FindEmbeddedFile(const Tarray* list, const char* stored, std::string& present);
