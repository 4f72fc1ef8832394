#pragma once
// A mutex that processes of this user find by name: a lock file in the
// runtime folder (<runtime>/locks/<name>.lock), or in another private folder
// the caller names, held with an exclusive flock.
// The process that takes the lock first owns the name until it releases it
// or ends (the system drops the lock with the process); later openers learn
// that it exists.

#include <string>

namespace mivra::platform {

class NamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Claims the name.  Created: this object holds it now.  AlreadyExists:
    // another holder has it (this object holds nothing).  Failed: no runtime
    // folder or lock file (errno tells why).
    Result Create(const std::string& name);

    // The same with the lock file in `folder`, which the caller made private
    // (MakePrivateFolder).  Failed when the folder is not private.
    Result CreateInFolder(const std::string& folder, const std::string& name);

    // The same with a lock file the caller names whole (made empty when
    // missing, never through a link; it stays on disk after the release),
    // for a lock that other programs find by its file name.
    Result CreateAtFile(const std::string& path) { return CreateAt(path); }

    // Gives the name up; nothing when nothing is held.
    void Release();

    bool IsHeld() const { return fd_ >= 0; }

    // The lock file that stands for a name ("" when there is no runtime
    // folder).  Bytes other than letters, digits, '_', '-' and '.' are written
    // as %XX.
    static std::string LockFilePath(const std::string& name);

private:
    Result CreateAt(const std::string& path);

    int fd_ = -1;
};

}  // namespace mivra::platform
