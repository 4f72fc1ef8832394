// Pictures come from files the user picks: any bytes must either be refused
// with a message or become a one-bit BMP of the picture's size plus the
// border, without decoding more than the size check allows.

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/importers/BitmapPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("fuzz_picture_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::string source = (folder / "in.pic").string(), scratch = (folder / "scratch.bmp").string(),
                      result = (folder / "out.bmp").string();
    std::filesystem::remove(scratch);
    std::filesystem::remove(result);
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));
    const PreparedPicture prepared = PreparePictureForImport(source, scratch, result);
    if (prepared.picture.isNull()) {
        if (prepared.error.empty()) std::abort();
        return 0;
    }
    // A prepared picture is the source's size plus the border on each side.
    int w = 0, h = 0;
    std::string error;
    if (!ReadPictureSize(source, w, h, error)) std::abort();
    if (prepared.picture.width() != w + 2 * kPictureBorder || prepared.picture.height() != h + 2 * kPictureBorder)
        std::abort();
    return 0;
}
