#pragma once
// A private folder tree for one test: every folder the program may use
// (data, work, runtime, registry, XDG homes) lives below one temporary root
// that is removed when the object goes away.  Environment variables that the
// platform layer reads are pointed into it for the object's lifetime.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mivra::test {

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path runtimeDir() const { return root_ / "runtime"; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path homeDir() const { return root_ / "home"; }

    // Sets an environment variable until the object goes away.
    void SetVariable(const char* name, const std::string& value);

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Path of a fixture below tests/data.
std::filesystem::path TestDataPath(const std::string& relative);

// Path of the shared real-world corpus, or nothing when it is absent.
std::optional<std::filesystem::path> CorpusPath(const std::string& relative);

}  // namespace mivra::test
