#pragma once
// A stream on a file named in UTF-8, for the toolkit's image readers and
// writers: it owns the file handle and the device made on it, and closes
// both when it goes.  A failed open raises EConvertError "Cannot open UTF-8
// file".

#include <QFile>
#include <memory>

#include "app/core/Utf8Files.h"

constexpr int kUtf8StreamRead = 0;
constexpr int kUtf8StreamWrite = 1;

// Write: exclusive, always created (truncated).  Read: shared for reading,
// the file must exist.
FileHandle OpenUtf8FileHandle(const char* path, bool write);

class TUTF8FileStream {
public:
    TUTF8FileStream(const char* path, int mode);
    ~TUTF8FileStream();
    TUTF8FileStream(const TUTF8FileStream&) = delete;
    TUTF8FileStream& operator=(const TUTF8FileStream&) = delete;

    QIODevice* Stream() { return stream_.get(); }

private:
    FileHandle handle_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<QFile> stream_;
};
