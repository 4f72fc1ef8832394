#pragma once
// Reading which program opens a kind of file, as the classes of the original
// platform's registry answer it, on the desktop's associations
// (platform/DesktopAssociations): the class of an extension is its MIME
// type, and the open command of a class is the program of the MIME type's
// default desktop entry (the first word of its Exec line, no arguments).

// The default value of a key of the file classes into out; *size holds the
// buffer's size and becomes the bytes written with the terminator.  Keys:
// ".ext" (any case) gives the extension's MIME type; "<type>\shell\open\command"
// gives the program.  False for any other key, when nothing is found, or
// when the value does not fit (then *size is the size it needs).
bool ReadClassesRootDefault(const char* key, char* out, int* size);

// The open command of an extension's class (a class name of at most 260
// bytes) into out[size]; true when both exist.
bool GetShellOpenCommand(const char* extension, char* out, int size);
