#pragma once
// One file embedded in a project: the path under which it was embedded and
// where its bytes now lie (the same path when saving, the extracted copy
// when loading).  Both are NUL-terminated UTF-8 of at most 1,039 bytes.
// The list of them is a Tarray of these records keyed 1, 2, 3 ... in the
// order of insertion; object loaders look their stored paths up in it.

constexpr int kEmbeddedPathSize = 1040;

struct EmbeddedFileEntry {
    char sourcePath[kEmbeddedPathSize];
    char localPath[kEmbeddedPathSize];
};
