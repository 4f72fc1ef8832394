// .Z files come from outside: any bytes, under any output limit, must
// decode or be refused without reading past the input or writing past the
// limit, and a decoded stream must decode the same under its exact limit.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/odbpp/UnixCompress.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr uint32_t kLargestLimit = 1u << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    uint32_t limit;
    std::memcpy(&limit, data, 4);
    limit %= kLargestLimit + 1;
    // An exact-size copy: the sanitizer sees any read past its end.
    const size_t inputSize = size - 4;
    unsigned char* input = static_cast<unsigned char*>(std::malloc(inputSize ? inputSize : 1));
    std::memcpy(input, data + 4, inputSize);

    unsigned char* output = nullptr;
    uint32_t outputSize = 0;
    const int result = odb_prepare::DecodeUnixCompress(input, inputSize, &output, &outputSize, limit);
    Check(result >= -3 && result <= 2);
    Check(outputSize <= limit);
    Check(odb_prepare::UnixCompressErrorText(result) != nullptr);
    if (result == 0 && outputSize > 0) {
        unsigned char* again = nullptr;
        uint32_t againSize = 0;
        Check(odb_prepare::DecodeUnixCompress(input, inputSize, &again, &againSize, outputSize) == 0);
        Check(againSize == outputSize && std::memcmp(again, output, outputSize) == 0);
        std::free(again);
        Check(odb_prepare::DecodeUnixCompress(input, inputSize, &again, &againSize, outputSize - 1) == 2);
        std::free(again);
    }
    std::free(output);
    std::free(input);
    return 0;
}
