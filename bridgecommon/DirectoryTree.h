#pragma once
// Making a folder together with its missing parents.

#include <string>

// True when the path is a folder afterwards: an existing folder (or a link
// to one) is taken as it is, missing folders are made from the top down
// (mode 0777 less the umask), and anything else in the way (a file, a
// dangling link) gives false.  Paths use '/'; an empty path gives false.
bool EnsureDirectoryTree(const std::string& path);
