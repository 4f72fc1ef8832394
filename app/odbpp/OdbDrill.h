#pragma once
// Drill layers of ODB++ jobs to Excellon (TODBpp::ConvertDrill and its
// record readers): what the drill conversion shares beyond the converter.

// The value of attribute `index` in a feature's attribute list ("0=8,1=0"):
// the number after the first item that begins with "index=" (items split at
// blanks, tabs, commas and semicolons); -2 outside 0 to 2 (".drill": 0
// plated, 1 non-plated, 2 via); -1 without such an item, a text or an index.
int DrillAttributeValue(const char* attributes, int index);
