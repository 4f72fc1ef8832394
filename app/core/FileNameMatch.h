#pragma once
// Case-insensitive file-name matching as the file system of the original
// platform does it: '*' stands for any run of characters (also none), '?'
// for exactly one, and the pattern "*.*" for every name.  Case is folded per
// character with the Unicode simple folding.  Names need not be valid UTF-8:
// a byte that starts no valid sequence is one character of its own, equal
// only to itself, so such names can still be matched (and then refused by
// the caller that needs them in UTF-8).

#include <string>
#include <string_view>

char32_t FoldFileNameCase(char32_t codePoint);

bool MatchFileNamePattern(std::string_view name, std::string_view pattern);

// The key of the order in which the original platform's file system lists a
// folder: the name upper-cased, as UTF-16, so that "a.txt" and "B.txt" keep
// their alphabetical order whatever their case.  A byte that starts no valid
// sequence sorts after every character.  Names with equal keys (equal but
// for case, only possible here) are ordered by their bytes.
std::u16string FileNameOrderKey(std::string_view name);
