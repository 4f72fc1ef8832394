// Text and image files come from outside (pick-and-place lists, bitmaps):
// any bytes must load through the mark detection and the narrowing, and be
// recognised or refused by their signature, without reading past a block.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/ImageFiles.h"
#include "app/core/TextFiles.h"
#include "app/core/TrackedHeap.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string FuzzFile() {
    static std::string file = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-text");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        return std::string(name) + "/input.txt";
    }();
    return file;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // An exact-size block: the sanitizer sees any read past its end.
    if (size > 0) {
        char* block = static_cast<char*>(TrackedAlloc(static_cast<int>(size)));
        Check(block != nullptr);
        std::memcpy(block, data, size);
        int length = static_cast<int>(size);
        if (NormalizeToUtf16LE(&block, &length)) {
            Check(length >= 2);
            Check(static_cast<unsigned char>(block[0]) == 0xFF && static_cast<unsigned char>(block[1]) == 0xFE);
        }
        TrackedFree(&block);
    }
    FILE* out = std::fopen(FuzzFile().c_str(), "wb");
    Check(out != nullptr);
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    char* text = nullptr;
    int length = 0;
    Check(ReadTextFileAnsi(FuzzFile().c_str(), &text, &length));
    Check(length >= 0 && text[length] == 0);
    Check(static_cast<size_t>(length) <= size);
    TrackedFree(&text);

    std::vector<std::string> lines;
    uint32_t bytes = 0;
    Check(LoadTextFileAnyEncoding(FuzzFile().c_str(), &lines, &bytes));
    Check(LoadTextFileToStringList(FuzzFile().c_str(), &lines, &bytes));
    Check(bytes == size);

    const int kind = DetectImageKind(FuzzFile().c_str());
    Check(kind >= kImageUnknown && kind <= kImagePng);
    if (size <= 31) Check(kind == kImageUnknown);
    return 0;
}
