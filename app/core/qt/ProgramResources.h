#pragma once
// The program's own resources (the Qt resource ":/<type>/<name>").

// A new tracked block with the resource's bytes followed by three NULs (so
// 8-bit and UTF-16 texts are terminated); size is the resource's size.
// False when it is missing or no memory is left.
bool LoadResourceCopy(const char* name, const char* type, char** block, int* size);
