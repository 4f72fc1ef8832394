#pragma once
// A copy of a keyed record array's records with their keys, to put the
// array back as it was after an operation that may change it.

#include <cstdint>
#include <utility>
#include <vector>

class Tarray;

using KeyedRecords = std::vector<std::pair<uint64_t, std::vector<char>>>;

// Every record of `list` with its key, in the list's order (under its lock).
KeyedRecords CopyKeyedRecords(Tarray& list);
// `list` emptied and filled with `records` in their order (under its lock).
void RefillKeyedRecords(Tarray& list, const KeyedRecords& records);
