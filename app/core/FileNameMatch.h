#pragma once
// Case-insensitive file-name matching as the file system of the original
// platform does it: '*' stands for any run of characters (also none), '?'
// for exactly one, and the pattern "*.*" for every name.  Case is folded per
// character with the Unicode simple folding.  Names need not be valid UTF-8:
// a byte that starts no valid sequence is one character of its own, equal
// only to itself, so such names can still be matched (and then refused by
// the caller that needs them in UTF-8).

#include <string_view>

char32_t FoldFileNameCase(char32_t codePoint);

bool MatchFileNamePattern(std::string_view name, std::string_view pattern);
