#pragma once
// The top-level records of a project file as byte strings, for tests that
// build damaged or older files from a whole one.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/project/ProjectFile.h"

namespace mivra::test {

struct ProjectRecord {
    uint32_t id;
    std::string bytes;  // the whole record, its header included
};

// The records of a file whose framing is whole, from its start.
inline std::vector<ProjectRecord> SplitProjectRecords(const std::string& bytes) {
    std::vector<ProjectRecord> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t id = 0, length = 0;
        std::memcpy(&id, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (length < 8) break;
        records.push_back({id, bytes.substr(at, length)});
        at += length;
    }
    return records;
}

inline std::string JoinProjectRecords(const std::vector<ProjectRecord>& records) {
    std::string bytes;
    for (const ProjectRecord& record : records) bytes += record.bytes;
    return bytes;
}

inline ProjectRecord MakeProjectRecord(uint32_t id, const CNCProjectClass& payload) {
    CNCProjectClass record;
    record.AddBlob(id, payload.buffer, payload.used);
    return {id, std::string(record.buffer, static_cast<size_t>(record.used))};
}

// A file as this program wrote it before the checksum record existed: the
// header without its announcement and no checksum record.  Empty when the
// file does not end with its checksum.
inline std::string WithoutProjectChecksum(const std::string& bytes) {
    std::vector<ProjectRecord> records = SplitProjectRecords(bytes);
    if (records.size() < 2 || records.back().id != kProjectChecksumRecord) return {};
    records.pop_back();
    std::vector<ProjectRecord> header = SplitProjectRecords(records.front().bytes.substr(8));
    std::string payload;
    for (const ProjectRecord& record : header)
        if (record.id != kProjectChecksumAnnounced) payload += record.bytes;
    const uint32_t length = static_cast<uint32_t>(payload.size() + 8);
    records.front().bytes.replace(4, 4, reinterpret_cast<const char*>(&length), 4);
    records.front().bytes.replace(8, std::string::npos, payload);
    return JoinProjectRecords(records);
}

// An item record whose source was never embedded: it cannot be loaded.
inline ProjectRecord UnloadableItemRecord() {
    CNCProjectClass item;
    item.AddInt(0x10000001, 1);  // an item
    item.AddInt(0x10000006, 2);  // of copper
    item.AddString(0x20000001, "nowhere.gbr");
    return MakeProjectRecord(0x40000001, item);
}

}  // namespace mivra::test
