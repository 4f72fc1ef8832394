#pragma once
// Runs a check under each installed LC_CTYPE locale whose tolower and
// toupper are not ASCII's: Turkish in UTF-8 ('I' stays 'I') and in
// ISO-8859-9 ('I' becomes a dotless i), German in Latin-1 (0xC4 becomes
// 0xE4), so that tests show that names and keys compare whatever the
// locale.  LC_CTYPE is restored afterwards.

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace mivra::test {

inline constexpr const char* kNoCaseLocale = "none of the locales tr_TR.UTF-8, tr_TR, de_DE is installed";

// The number of those locales that were installed and tried.
inline int ForEachCaseLocale(const std::function<void()>& check) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    int tried = 0;
    for (const char* name : {"tr_TR.UTF-8", "tr_TR", "de_DE"}) {
        if (!std::setlocale(LC_CTYPE, name)) continue;
        ++tried;
        SCOPED_TRACE(name);
        check();
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return tried;
}

}  // namespace mivra::test
