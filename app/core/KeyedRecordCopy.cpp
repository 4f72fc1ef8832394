/*
 * Saves a keyed array's records and puts them back, each under a single hold of the list's lock,
 * so the emptying and refilling happen as one step for others taking that lock.
 */
#include "app/core/KeyedRecordCopy.h"

#include "app/core/Tarray.h"

KeyedRecords CopyKeyedRecords(Tarray& list) {
    KeyedRecords records;
    list.Lock();
    for (int i = 0; i < list.Count(); ++i) {
        std::vector<char> record(static_cast<size_t>(list.RecordSize()));
        // The buffer is moved into the result, hence a new one per pass; a record GetAt does not
        // deliver is left out.
        if (list.GetAt(i, record.data())) records.emplace_back(list.KeyAt(i), std::move(record));
    }
    list.Unlock();
    return records;
}

void RefillKeyedRecords(Tarray& list, const KeyedRecords& records) {
    list.Lock();
    list.Clear();
    for (const auto& [key, record] : records) list.Append(record.data(), key);
    list.Unlock();
}
