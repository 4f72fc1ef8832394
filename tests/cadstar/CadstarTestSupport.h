#pragma once
// Small helpers of the CADSTAR tests: a call's error text, whole files.

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cadstar_test_support {

// The message a call throws, or "passed".
template <typename Call>
std::string ErrorOf(Call call) {
    try {
        call();
        return "passed";
    } catch (const std::exception& error) {
        return error.what();
    }
}

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace cadstar_test_support
