#pragma once
// A corpus Gerber layer rasterised by gerbv (an outside reference, used only
// by tests and benchmarks): copper becomes ink (clear pixels), everything
// else background (set pixels), inside a background margin.

#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/geometry/Raster1.h"
#include "platform/ProcessStart.h"

namespace mivra::test {

// True when an executable gerbv is on PATH.
inline bool GerbvAvailable() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/gerbv";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Empty when gerbv fails or the picture cannot be read.
inline Raster1 RasterFromGerbv(const std::filesystem::path& gerber, const std::filesystem::path& folder, int dpi,
                               int margin) {
    Raster1 raster;
    const std::string png = (folder / ("gerbv-" + std::to_string(getpid()) + ".png")).string();
    const std::vector<std::string> command = {"gerbv",
                                              "-x",
                                              "png",
                                              "--dpi=" + std::to_string(dpi),
                                              "--border=0",
                                              "--foreground=#ffffff",
                                              "--background=#000000",
                                              "-o",
                                              png,
                                              gerber.string()};
    if (platform::RunProgram(command, 300000) != 0) return raster;
    QImageReader::setAllocationLimit(4096);  // megabytes; large boards exceed the default
    QImage image(QString::fromStdString(png));
    std::filesystem::remove(png);
    if (image.isNull()) return raster;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    if (!raster.Create(image.width() + 2 * margin, image.height() + 2 * margin)) return raster;
    raster.Fill(true);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (line[x] > 127) raster.SetPixel(x + margin, y + margin, false);
    }
    return raster;
}

}  // namespace mivra::test
