#pragma once
// The files of the gerbv corpus (../shared/corpus/gerbv) that the corpus
// tests walk, as paths relative to it, and the names of their test cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// Every file of the corpus, sorted; one entry "absent" when the corpus is
// not there, so that the test skips itself.
inline std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    auto root = CorpusPath("gerbv");
    if (!root) return {"absent"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*root))
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), *root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A Gerber layer by its name (drill files sometimes carry Gerber names).
inline bool LooksLikeGerber(const std::filesystem::path& path) {
    static const char* const kExtensions[] = {".gbx", ".grb", ".gbr", ".ger", ".off", ".gdo", ".gp1", ".top", ".bot",
                                              ".smt", ".smb", ".sst", ".ssb", ".ast", ".asb", ".poc", ".gtl", ".gbl",
                                              ".gto", ".gbo", ".gts", ".gbs", ".gm1", ".gm2", ".gd1", ".gg1", ".art"};
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) == std::end(kExtensions)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string start(64, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    return start.compare(0, 3, "M48") != 0;
}

// The Gerber layers of the corpus ("absent" as above).
inline std::vector<std::string> CorpusGerberFiles() {
    auto root = CorpusPath("gerbv");
    if (!root) return {"absent"};
    std::vector<std::string> layers;
    for (const std::string& file : CorpusFiles())
        if (LooksLikeGerber(*root / file)) layers.push_back(file);
    return layers;
}

inline std::string CorpusTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace mivra::test
