/*
 * Holds the fixed table of page sizes and derives from it a page in pixels, the largest page and
 * the queue's PPD text. Sizes are kept in points, 72 to the inch, and become pixels only in
 * MakePrinterContext, which LargestPrinterPage calls for each entry so that both round alike. The
 * PPD is written from the same entries, so a change to the table reaches the queue's choices and
 * the pixel limits together. The functions keep no state and can be called in any order.
 */
#include "app/virtualprinter/PrinterModes.h"

#include <algorithm>
#include <cmath>

#include "app/virtualprinter/SpoolStream.h"

// The Tolvik sizes are the machine's blank boards; their heights stay within
// what the page raster holds at 4,000 dpi (16 inches).
const PrinterPageSize kPrinterPageSizes[5] = {
    {"A4", "A4", 595, 842, kSpoolSizeA4},
    {"Letter", "US Letter", 612, 792, kSpoolSizeLetter},
    {"TolvikBrenn", "Tolvik Brenn 8x10\"", 576, 720, kSpoolSizeTolvikBrenn},
    {"TolvikGemra", "Tolvik Gemra 10x12\"", 720, 864, kSpoolSizeTolvikGemra},
    {"TolvikHulvo", "Tolvik Hulvo 12x16\"", 864, 1152, kSpoolSizeTolvikHulvo},
};

// The tolerance absorbs sizes that were rounded on the way: 594.5 x 841.1 still gives A4. The
// table's widths all lie more than 4 points apart, so at most one entry can match; with closer
// entries the first match would win, not the nearest. Width and height are not swapped: a
// landscape 792 x 612 matches nothing and gets the default.
const PrinterPageSize& NearestPrinterPageSize(double widthPoints, double heightPoints) {
    for (const PrinterPageSize& size : kPrinterPageSizes)
        if (std::fabs(size.widthPoints - widthPoints) <= 2 && std::fabs(size.heightPoints - heightPoints) <= 2)
            return size;
    return kPrinterPageSizes[kDefaultPrinterPageSize];
}

// Width and height are maximised separately, so the result need not be one entry's page. With this
// table both come from the 864 x 1152 entry: 12000 x 16000 pixels at 1000 dpi.
PrinterPagePixels LargestPrinterPage(int dpi) {
    PrinterPagePixels largest;
    for (const PrinterPageSize& size : kPrinterPageSizes) {
        const VirtualPrinterContext page = MakePrinterContext(dpi, size);
        largest.width = std::max<int64_t>(largest.width, page.horizontalPixels);
        largest.height = std::max<int64_t>(largest.height, page.verticalPixels);
    }
    return largest;
}

VirtualPrinterContext MakePrinterContext(int dpi, const PrinterPageSize& size) {
    VirtualPrinterContext context;
    context.dpiX = context.dpiY = dpi;
    // Rounded to the nearest pixel: A4 at 1000 dpi gives 8263.9 by 11694.4, so 8264 x 11694.
    context.horizontalPixels = static_cast<int>(std::lround(size.widthPoints * dpi / 72.0));
    context.verticalPixels = static_cast<int>(std::lround(size.heightPoints * dpi / 72.0));
    return context;
}

std::string MakeVirtualPrinterPpd() {
    std::string ppd =
        "*PPD-Adobe: \"4.3\"\n"
        "*FormatVersion: \"4.3\"\n"
        "*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n"
        "*PCFileName: \"MIVRA.PPD\"\n"
        "*Manufacturer: \"Mivra\"\n"
        "*Product: \"(Mivra Printer)\"\n"
        "*ModelName: \"Mivra Printer\"\n"
        "*ShortNickName: \"Mivra Printer\"\n"
        "*NickName: \"Mivra Printer\"\n"
        "*PSVersion: \"(3010.000) 0\"\n"
        "*LanguageLevel: \"3\"\n"
        "*ColorDevice: False\n"
        "*DefaultColorSpace: Gray\n"
        "*FileSystem: False\n"
        "*Throughput: \"1\"\n"
        "*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n"
        "*cupsVersion: 2.4\n"
        "*cupsModelNumber: 0\n"
        "*cupsManualCopies: True\n"
        "*cupsFilter: \"application/vnd.cups-raster 0 -\"\n";
    const PrinterPageSize& fallback = kPrinterPageSizes[kDefaultPrinterPageSize];
    // Both keywords get the same choices, and their default is the entry NearestPrinterPageSize
    // falls back to, so a job that names no size and one with an unknown size end on the same
    // page.
    for (const char* keyword : {"PageSize", "PageRegion"}) {
        ppd += std::string("*OpenUI *") + keyword + "/Media Size: PickOne\n";
        ppd += std::string("*OrderDependency: 10 AnySetup *") + keyword + "\n";
        ppd += std::string("*Default") + keyword + ": " + fallback.name + "\n";
        for (const PrinterPageSize& size : kPrinterPageSizes)
            ppd += std::string("*") + keyword + " " + size.name + "/" + size.text + ": \"<</PageSize[" +
                   std::to_string(size.widthPoints) + " " + std::to_string(size.heightPoints) +
                   "]/ImagingBBox null>>setpagedevice\"\n";
        ppd += std::string("*CloseUI: *") + keyword + "\n";
    }
    ppd += std::string("*DefaultImageableArea: ") + fallback.name + "\n";
    for (const PrinterPageSize& size : kPrinterPageSizes)
        ppd += std::string("*ImageableArea ") + size.name + "/" + size.text + ": \"0 0 " +
               std::to_string(size.widthPoints) + " " + std::to_string(size.heightPoints) + "\"\n";
    ppd += std::string("*DefaultPaperDimension: ") + fallback.name + "\n";
    for (const PrinterPageSize& size : kPrinterPageSizes)
        ppd += std::string("*PaperDimension ") + size.name + "/" + size.text + ": \"" +
               std::to_string(size.widthPoints) + " " + std::to_string(size.heightPoints) + "\"\n";
    // Order 20 puts the resolution's code after the page size's, which has order 10.
    ppd += "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 20 AnySetup *Resolution\n";
    ppd += "*DefaultResolution: " + std::to_string(kDefaultPrinterResolution) + "dpi\n";
    for (int dpi : kPrinterResolutions) {
        const std::string d = std::to_string(dpi);
        // Colour space 3 is black (K): a set bit is ink.
        ppd += "*Resolution " + d + "dpi/" + d + " DPI: \"<</HWResolution[" + d + " " + d +
               "]/cupsBitsPerColor 1/cupsColorOrder 0/cupsColorSpace 3>>setpagedevice\"\n";
    }
    ppd += "*CloseUI: *Resolution\n";
    ppd += "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
    return ppd;
}
