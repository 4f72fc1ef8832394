// Preloaded into gerbv, the reference renderer of the picture tests: the
// PNG pictures it writes (through cairo, which leaves libpng's defaults)
// are compressed cheaply instead of as small as libpng can, the same dots
// either way.  At libpng's defaults every row is filtered five ways to pick
// the best and then deflated at level 6, which took three quarters of a
// gerbv run at the tests' resolutions; here each row is filtered against
// the row above (the pictures are mostly flat, so it leaves runs of zeros)
// and deflated as runs at level 1.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

typedef void (*WriteInfo)(png_structrp, png_const_inforp);

void png_write_info(png_structrp png, png_const_inforp info) {
    static WriteInfo next;
    if (!next) next = (WriteInfo)dlsym(RTLD_NEXT, "png_write_info");
    if (!next) {
        fputs("QuickPngWrites: libpng's png_write_info not found\n", stderr);
        abort();
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    next(png, info);
}
