// Any bytes as the run-folder files the exporter's runs read back: the
// captured clearance (space-units.txt), the matrix of an exported job, and a
// .Z member of it.  Each read ends with its value or a runtime error, and
// what it gives keeps its promises: a clearance in range whose millimetre
// text reads back, record bodies without braces, output within the limit.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "exporters/cadstar/runs/NativeJob.h"
#include "exporters/cadstar/runs/SupervisorRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        std::int64_t units = cadstar::ParseCapturedSpace(std::string(bytes));
        if (units < 1 || units > 1'000'000'000) std::abort();
        std::string millimetres = cadstar::SpaceMillimetres(units);
        if (millimetres.empty() || millimetres.back() == '.' || millimetres.size() > 11) std::abort();
    } catch (const std::runtime_error&) {
    }
    for (std::string_view keyword : {"STEP", "LAYER"}) {
        for (std::string_view body : cadstar::MatrixRecords(bytes, keyword)) {
            if (body.find_first_of("{}") != std::string_view::npos) std::abort();
            if (body.data() < bytes.data() || body.data() + body.size() > bytes.data() + bytes.size()) std::abort();
        }
    }
    try {
        if (cadstar::DecodeNativeZ(bytes, 1 << 20).size() > (1u << 20)) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
