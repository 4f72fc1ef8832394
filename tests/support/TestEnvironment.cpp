#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace mivra::test {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("mivra-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            root_ = candidate;
            break;
        }
    }
    if (root_.empty()) throw std::runtime_error("cannot create a test folder");
    for (const char* sub : {"runtime", "data", "home", "config", "state", "cache", "registry", "documents", "desktop", "tmp"})
        fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    setVar("XDG_RUNTIME_DIR", (root_ / "runtime").string());
    setVar("XDG_DATA_HOME", (root_ / "data").string());
    setVar("XDG_CONFIG_HOME", (root_ / "config").string());
    setVar("XDG_STATE_HOME", (root_ / "state").string());
    setVar("XDG_CACHE_HOME", (root_ / "cache").string());
    setVar("HOME", (root_ / "home").string());
    setVar("MIVRA_REGISTRY_DIR", (root_ / "registry").string());
    setVar("MIVRA_DOCUMENTS_DIR", (root_ / "documents").string());
    setVar("MIVRA_DESKTOP_DIR", (root_ / "desktop").string());
    setVar("MIVRA_TEMP_DIR", (root_ / "tmp").string());
}

TestEnvironment::~TestEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void TestEnvironment::setVar(const char* name, const std::string& value) {
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
}

fs::path TestDataPath(const std::string& relative) {
    return fs::path(MIVRA_TEST_DATA_DIR_VALUE) / relative;
}

std::optional<fs::path> CorpusPath(const std::string& relative) {
    fs::path p = fs::path(MIVRA_CORPUS_DIR_VALUE) / relative;
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    return std::nullopt;
}

}  // namespace mivra::test
