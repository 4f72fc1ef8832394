/*
 * Copies a Qt resource into a tracked block that the caller must free.
 */
#include "app/core/qt/ProgramResources.h"

#include <QFile>
#include <climits>
#include <cstring>

#include "app/core/TrackedHeap.h"

bool LoadResourceCopy(const char* name, const char* type, char** block, int* size) {
    if (!name || !type || !block || !size) return false;
    QFile resource(QString(":/%1/%2").arg(QString::fromUtf8(type), QString::fromUtf8(name)));
    if (!resource.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = resource.readAll();
    // Keeps the size plus the 4 extra bytes within int.
    if (bytes.size() > INT_MAX - 64) return false;
    auto* copy = static_cast<char*>(TrackedAlloc(static_cast<int>(bytes.size()) + 4));
    if (!copy) return false;
    std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Four zero bytes end UTF-16 text even when the resource has an odd size.
    std::memset(copy + bytes.size(), 0, 4);
    *block = copy;
    *size = static_cast<int>(bytes.size());
    return true;
}
