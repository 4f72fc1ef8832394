// Package outlines drawn into offscreen images through the board canvas:
// colours, the reference pin on top, the preview's turn and its label, the
// fitted scale, the drawing service's state put back; where pin 1 lies;
// the package data as the pick-and-place lists open it beside a list.

#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/odbpp/OdbPackageReader.h"
#include "app/odbpp/TODBpp.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kLime = 0xFF00FF00;
constexpr QRgb kOrange = 0xFFFFA500;
constexpr QRgb kYellow = 0xFFFFFF00;

// Two pins on a row, pin 1 (the first) on the right; the body and the pins
// as rectangles whose top and bottom edges the reference pin shares with
// the body.
constexpr const char* kTwoPins =
    "PKG TWO 0.1 -0.1 -0.05 0.1 0.05\n"
    "RC -0.08 -0.03 0.16 0.06\n"
    "PIN 1 S 0.05 0 0 E S\nRC 0.03 -0.03 0.05 0.06\n"
    "PIN 2 S -0.05 0 0 E S\nRC -0.08 -0.03 0.05 0.06\n"
    // Pin 1 at the top left already.
    "PKG TL 0.1 -0.1 -0.1 0.1 0.1\nSQ 0 0 0.08\n"
    "PIN 1 S -0.05 0.05 0 E S\nPIN 2 S 0.05 0.05 0 E S\nPIN 3 S 0.05 -0.05 0 E S\nPIN 4 S -0.05 -0.05 0 E S\n"
    // Wide, for the fitted scale.
    "PKG SOIC8 0.05 -1 -0.2 0.5 0.2\nRC -1 -0.2 1.5 0.4\n";

std::unique_ptr<TODBpp> Reader(const std::string& text) {
    auto converter = std::make_unique<TODBpp>();
    EXPECT_TRUE(converter->ReadEdaData(SplitOdbLines(text)));
    return converter;
}

int Count(const QImage& image, QRgb colour, int x0 = 0, int x1 = 1 << 30) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) n += image.pixel(x, y) == colour;
    return n;
}

struct Drawn {
    QImage image{200, 100, QImage::Format_RGB32};
    bool result = false;
};

Drawn Draw(const TODBpp& reader, int index, PackageDrawRequest request) {
    Drawn drawn;
    drawn.image.fill(0xFF202020);
    QImageCanvas canvas(&drawn.image);
    request.canvas = &canvas;
    request.left = 0, request.top = 0, request.right = 200, request.bottom = 100;
    request.width = 200, request.height = 100;
    request.centreX = 100, request.centreY = 50;
    drawn.result = reader.DrawPackage(index, request);
    return drawn;
}

TEST(PackageDrawing, PreviewTurnsPinOneToTheLeftAndLabelsTheTurn) {
    const auto reader = Reader(kTwoPins);
    PackageDrawRequest request;
    request.preview = true;
    request.centreCross = true;
    request.unrotated = true;
    const Drawn drawn = Draw(*reader, reader->FindPackage("TWO"), request);
    ASSERT_TRUE(drawn.result);
    // Black background, orange body, lime and red pins, the yellow label.
    EXPECT_EQ(drawn.image.pixel(2, 2), kBlack);
    EXPECT_GT(Count(drawn.image, kOrange), 100);
    EXPECT_GT(Count(drawn.image, kLime), 50);
    EXPECT_GT(Count(drawn.image, kYellow), 10);
    // Turned by 180: the red pin lies left of the centre.
    EXPECT_GT(Count(drawn.image, kRed, 0, 100), 50);
    EXPECT_EQ(Count(drawn.image, kRed, 100), 0);
    // Fitted: 48 / 0.05 = 960 pixels per inch.  The shared top edge of the
    // body and pin 1 (y = 0.03, x from 0.03 to 0.08) turned lies at row
    // 50 + 0.03 * 960 and columns 100 - x * 960: drawn last, in red.
    const int row = 50 + static_cast<int>(0.03 * 960 + 0.5);
    for (int x = 100 - 75; x <= 100 - 32; ++x) EXPECT_EQ(drawn.image.pixel(x, row), kRed) << x;
    // The label takes the cross's place.
    EXPECT_NE(drawn.image.pixel(100, 45), kLime);
}

TEST(PackageDrawing, PinOneAtTheTopLeftNeedsNoTurnAndShowsTheCross) {
    const auto reader = Reader(kTwoPins);
    PackageDrawRequest request;
    request.preview = true;
    request.centreCross = true;
    const Drawn drawn = Draw(*reader, reader->FindPackage("tl"), request);
    ASSERT_TRUE(drawn.result);
    EXPECT_EQ(Count(drawn.image, kYellow), 0);
    for (int d = -5; d <= 5; ++d) {
        EXPECT_EQ(drawn.image.pixel(100 + d, 50), kLime) << d;
        EXPECT_EQ(drawn.image.pixel(100, 50 + d), kLime) << d;
    }
}

TEST(PackageDrawing, FitsTheRecordExtentsIntoTheBox) {
    const auto reader = Reader(kTwoPins);
    PackageDrawRequest request;
    const Drawn drawn = Draw(*reader, reader->FindPackage("Soic8"), request);
    ASSERT_TRUE(drawn.result);
    // sx = (100 - 2) / 1 = 98, sy = (50 - 2) / 0.2 = 240: 98 pixels per
    // inch.  The body runs from column 100 - 98 to 100 + 49, rows 50 -+ 19.6.
    EXPECT_EQ(drawn.image.pixel(2, 50), kOrange);
    EXPECT_EQ(drawn.image.pixel(149, 50), kOrange);
    EXPECT_EQ(Count(drawn.image, kOrange, 0, 2), 0);
    EXPECT_EQ(Count(drawn.image, kOrange, 150), 0);
    EXPECT_EQ(drawn.image.pixel(50, 30), kOrange);
    EXPECT_EQ(drawn.image.pixel(50, 70), kOrange);
    EXPECT_NE(drawn.image.pixel(50, 29), kOrange);
    EXPECT_NE(drawn.image.pixel(2, 2), kBlack);  // no preview: no background
}

TEST(PackageDrawing, ScaleRotationAndMirrorPlaceThePins) {
    const auto reader = Reader(kTwoPins);
    struct Case {
        double rotation;
        bool mirrored;
        // Where pin 1's centre (0.05, 0) lands at 400 pixels per inch: the
        // bottom side mirrors Y and turns by 180 - rotation.
        int redX, redY;
    };
    const Case cases[] = {
        {0, false, 120, 50}, {90, false, 100, 70}, {180, false, 80, 50}, {0, true, 80, 50}, {90, true, 100, 70}};
    for (const Case& c : cases) {
        PackageDrawRequest request;
        request.scale = 400;
        request.rotation = c.rotation;
        request.mirrored = c.mirrored;
        const Drawn drawn = Draw(*reader, 0, request);
        ASSERT_TRUE(drawn.result);
        // The red outline surrounds the pin's centre (where its name is
        // written): red on both sides of it along the row or the column
        // through it.
        int left = 0, right = 0, up = 0, down = 0;
        for (int d = 1; d < 20; ++d) {
            left += drawn.image.pixel(c.redX - d, c.redY) == kRed;
            right += drawn.image.pixel(c.redX + d, c.redY) == kRed;
            up += drawn.image.pixel(c.redX, c.redY - d) == kRed;
            down += drawn.image.pixel(c.redX, c.redY + d) == kRed;
        }
        EXPECT_TRUE((left > 0 && right > 0) || (up > 0 && down > 0)) << c.rotation << (c.mirrored ? " mirrored" : "");
    }
}

TEST(PackageDrawing, PutsTheDrawingServiceBackAndRefusesBadIndexes) {
    const auto reader = Reader(kTwoPins);
    QImage other(10, 10, QImage::Format_RGB32);
    QImageCanvas previous(&other);
    BoardCanvas = &previous;
    ScreenRotation = 1;
    PackageDrawRequest request;
    request.unrotated = true;
    const Drawn drawn = Draw(*reader, 0, request);
    EXPECT_TRUE(drawn.result);
    EXPECT_EQ(BoardCanvas, &previous);
    EXPECT_EQ(ScreenRotation, 1);
    EXPECT_FALSE(Draw(*reader, 3, request).result);
    EXPECT_FALSE(Draw(*reader, -1, request).result);
    BoardCanvas = nullptr;
    ScreenRotation = 0;
}

TEST(PackageLookups, NamesIgnoreCaseOnly) {
    const auto reader = Reader(kTwoPins);
    EXPECT_EQ(reader->FindPackage("soic8"), 2);
    EXPECT_EQ(reader->FindPackage("SOIC8 "), -1);
    EXPECT_EQ(reader->FindPackage(""), -1);
    EXPECT_EQ(reader->FindPackage(nullptr), -1);
    PackageSizeRecord size;
    ASSERT_TRUE(reader->PackageSize(2, size));
    EXPECT_EQ(size.pitch, 0.05);
    EXPECT_EQ(size.minX, -1);
    EXPECT_EQ(size.maxY, 0.2);
    EXPECT_FALSE(reader->PackageSize(3, size));
}

TEST(PackageOrientation, WherePinOneLies) {
    struct Case {
        const char* name;
        const char* pins;  // pin 1 first
        int orientation;
    };
    const Case cases[] = {
        {"one pin", "PIN 1 S 0 0 0 E S\n", 0},
        {"row, pin 1 right", "PIN 1 S 0.05 0 0 E S\nPIN 2 S -0.05 0 0 E S\n", 180},
        {"row, pin 1 left", "PIN 1 S -0.05 0 0 E S\nPIN 2 S 0.05 0 0 E S\n", 0},
        {"column, pin 1 top", "PIN 1 S 0 0.1 0 E S\nPIN 2 S 0 -0.1 0 E S\n", 90},
        {"column, pin 1 bottom", "PIN 1 S 0 -0.1 0 E S\nPIN 2 S 0.01 0.1 0 E S\n", 270},
        {"quad, pin 1 bottom left",
         "PIN 1 S -0.1 -0.09 0 E S\nPIN 2 S 0.1 -0.1 0 E S\nPIN 3 S 0.1 0.1 0 E S\nPIN 4 S -0.1 0.1 0 E S\n", 270},
        {"quad, pin 1 top right",
         "PIN 1 S 0.1 0.1 0 E S\nPIN 2 S -0.1 -0.1 0 E S\nPIN 3 S 0.1 -0.1 0 E S\nPIN 4 S -0.1 0.1 0 E S\n", 90},
        {"quad, pin 1 bottom right",
         "PIN 1 S 0.1 -0.1 0 E S\nPIN 2 S -0.1 -0.1 0 E S\nPIN 3 S 0.1 0.1 0 E S\nPIN 4 S -0.1 0.1 0 E S\n", 180},
        {"quad, pin 1 in the middle: top left first",
         "PIN 1 S 0 0 0 E S\nPIN 2 S -0.1 -0.1 0 E S\nPIN 3 S 0.1 0.1 0 E S\n", 0},
    };
    for (const Case& c : cases) {
        const auto reader = Reader(std::string("PKG P 0.1 -0.1 -0.1 0.1 0.1\n") + c.pins);
        ASSERT_EQ(reader->packages.size(), 1u);
        EXPECT_EQ(reader->packages[0]->EstimateOrientation(), c.orientation) << c.name;
    }
}

TEST(PackageReader, ListsOpenTheirPackageDataBesideThem) {
    TestEnvironment env;
    const fs::path list = env.root() / "pcb_comp_+_top_Pick&Place.CSV";
    WriteText(
        list,
        "Units used: mil\r\n\"Designator\",\"Comment\",\"Layer\",\"Footprint\",\"Center-X(mil)\",\"Center-Y(mil)\","
        "\"Rotation\",\"Height(mil)\",\"Description\",\"RefX(mil)\",\"RefY(mil)\",\"PadX(mil)\",\"PadY(mil)\"\r\n"
        "\"U1\",\"X\",\"TopLayer\",\"SOIC8\",\"100.000000\",\"200.000000\",\"0.000000\",\"-1024000.000000\",\"\","
        "\"100.000000\",\"200.000000\",\"\",\"\"\r\n");
    WriteText(env.root() / "pcb_comp_+_top_Pick&Place.eda", kTwoPins);
    WriteText(env.root() / "empty.eda", "UNITS=INCH\n");
    EXPECT_EQ(CreateOdbPackageReader((env.root() / "empty.eda").c_str()), nullptr);
    EXPECT_EQ(CreateOdbPackageReader((env.root() / "missing.eda").c_str()), nullptr);

    InstallOdbPackageReader();
    TPickAndPlaceClass pnp(list.c_str(), 0, -1);
    SetPnpPackageReader(nullptr);
    ASSERT_TRUE(pnp.Load());
    ASSERT_NE(pnp.Packages, nullptr);
    ASSERT_EQ(pnp.Count(), 1);
    const int index = pnp.Packages->FindPackage(pnp.Items[0].Footprint);
    EXPECT_EQ(index, 2);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(0);
    QImageCanvas canvas(&image);
    PackageDrawRequest request;
    request.canvas = &canvas;
    request.right = 200, request.bottom = 100, request.centreX = 100, request.centreY = 50;
    EXPECT_TRUE(pnp.Packages->DrawPackage(index, request));
    EXPECT_GT(Count(image, kOrange), 100);
}

}  // namespace
}  // namespace mivra::test
