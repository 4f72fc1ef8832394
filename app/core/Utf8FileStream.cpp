/*
 * Opens a file through Utf8CreateFile and wraps the descriptor in a QFile, turning a failure of
 * either step into an EConvertError.
 */
#include "app/core/Utf8FileStream.h"

#include <unistd.h>

#include "app/core/EConvertError.h"

FileHandle OpenUtf8FileHandle(const char* path, bool write) {
    const FileHandle handle = write ? Utf8CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE)
                                    : Utf8CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
    if (handle == INVALID_HANDLE_VALUE) throw EConvertError("Cannot open UTF-8 file");
    return handle;
}

TUTF8FileStream::TUTF8FileStream(const char* path, int mode)
    : handle_(OpenUtf8FileHandle(path, mode == kUtf8StreamWrite)) {
    stream_ = std::make_unique<QFile>();
    const QIODevice::OpenMode openMode = mode == kUtf8StreamWrite ? QIODevice::WriteOnly : QIODevice::ReadOnly;
    if (!stream_->open(handle_, openMode, QFileDevice::DontCloseHandle)) {
        // The destructor does not run when the constructor throws, so the descriptor has to be
        // closed here.
        stream_.reset();
        close(handle_);
        throw EConvertError("Cannot open UTF-8 file");
    }
}

TUTF8FileStream::~TUTF8FileStream() {
    // The QFile goes first because it flushes buffered writes to the descriptor, which
    // DontCloseHandle leaves for this class to close.
    stream_.reset();
    close(handle_);
}
