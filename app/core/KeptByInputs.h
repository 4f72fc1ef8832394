#pragma once
// A result kept with the inputs it was computed from, for work too dear to
// repeat on every window update: the inputs are gathered as bytes
// (`InputBytes`), and the result is computed again only when they differ
// from the kept ones.  One thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/core/Tarray.h"

// The inputs of a result as bytes to compare.
class InputBytes {
public:
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void Add(const T& value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void Add(const std::string& text) {
        Add(text.size());
        bytes_ += text;
    }
    // The records of a list, by their count and a digest of their bytes.
    void AddRecords(const Tarray* list) {
        if (!list) return Add(-1);
        std::string records;
        std::vector<char> record(static_cast<size_t>(list->RecordSize()));
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetAt(i, record.data())) records.append(record.data(), record.size());
        Add(list->Count());
        Add(std::hash<std::string_view>{}(records));
    }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

template <typename Result>
class KeptByInputs {
public:
    // The kept result while `inputs` are the ones it was made from, else
    // what `make` computes (kept when `make` says it holds).  False when
    // `make` found nothing to give.
    bool Get(std::string inputs, const std::function<bool(Result&)>& make, Result& result) {
        if (kept_ && inputs == inputs_) {
            result = result_;
            return true;
        }
        kept_ = false;
        ++computations_;
        if (!make(result)) return false;
        inputs_ = std::move(inputs);
        result_ = result;
        kept_ = true;
        return true;
    }
    // How many times the result was computed anew.
    int Computations() const { return computations_; }

private:
    bool kept_ = false;
    std::string inputs_;
    Result result_{};
    int computations_ = 0;
};
