// mvtool spool-encode IN.pbm --dpi D OUT: a P4 page (black is ink) written
// as the virtual printer's print stream, as the CUPS backend writes it.
// Prints
//   bytes N    the stream's length
//   width W    the page in pixels
//   height H
//   dpi D
//
// mvtool spool-decode FILE OUT.pbm: the stream decoded, cropped, thinned and
// queued as the spool watcher does, then taken from the page list.  Prints
//   pages N        pages queued (0 for a document without a page)
//   width W        the cropped page in pixels (row bytes x 8)
//   height H
//   row-bytes R
//   dpi X Y
//   ink N          set pixels after thinning

#include <bit>
#include <cmath>
#include <string>

#include "app/geometry/PbmFile.h"
#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

bool WriteWhole(const std::string& path, const std::string& bytes) {
    return mivra::platform::ReplaceFileContents(path, bytes.data(), bytes.size(),
                                                mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}

}  // namespace

int SpoolEncodeCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double dpi = 1000;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--dpi" && i + 1 < arguments.size()) {
            if (!ReadNumber(arguments[++i], 1, 100000, dpi)) return CommandError(out, "bad --dpi " + arguments[i]);
        } else if (!TakeFileArgument(arguments[i], input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: spool-encode IN.pbm --dpi D OUT");
    Raster1 page;
    if (!ReadPbmFile(input, &page, &error)) return CommandError(out, input + ": " + error);
    std::string stream;
    if (!EncodeSpoolStream(page.Bits(), page.Width(), page.Height(), page.Stride(), static_cast<int>(dpi), stream,
                           error))
        return CommandError(out, error);
    if (!WriteWhole(output, stream)) return CommandError(out, "cannot write " + output);
    std::fprintf(out, "bytes %zu\nwidth %d\nheight %d\ndpi %d\n", stream.size(), page.Width(), page.Height(),
                 static_cast<int>(dpi));
    return 0;
}

int SpoolDecodeCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    for (const std::string& argument : arguments)
        if (!TakeFileArgument(argument, input, output, error)) return CommandError(out, error);
    if (input.empty() || output.empty()) return CommandError(out, "usage: spool-decode FILE OUT.pbm");
    CreateSpoolList();
    TNTPRNDecode decoder;
    const bool decoded = decoder.Decode(input.c_str());
    SpoolPage page;
    const bool taken = TakeNextSpoolJob(page);
    FreeSpoolList();
    if (!decoded) return CommandError(out, "cannot decode " + input);
    std::fprintf(out, "pages %d\n", taken ? 1 : 0);
    if (!taken) return 0;
    Raster1 raster;
    if (!raster.Create(page.Width, page.Height, page.RowBytes)) return CommandError(out, "not enough memory");
    std::copy(page.Bits.begin(), page.Bits.end(), raster.Bits());
    if (!WriteWhole(output, EncodePbm(raster))) return CommandError(out, "cannot write " + output);
    long long ink = 0;
    for (uint8_t byte : page.Bits) ink += std::popcount(byte);
    std::fprintf(out, "width %d\nheight %d\nrow-bytes %d\ndpi %g %g\nink %lld\n", page.Width, page.Height,
                 page.RowBytes, page.ResolutionX, page.ResolutionY, ink);
    return 0;
}
