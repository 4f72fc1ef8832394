// Print streams come from other programs through the printer: any bytes
// through DecodeSpoolFile must decode or be refused without reading past
// the stream, and a queued page must be whole.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolPage.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The stream as a file in memory, read through its /proc name.
    const int fd = memfd_create("spool", MFD_CLOEXEC);
    Check(fd >= 0);
    Check(write(fd, data, size) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CreateSpoolList();
    const bool decoded = DecodeSpoolFile(path.c_str());
    SpoolPage page;
    const bool taken = TakeNextSpoolJob(page);
    if (taken) {
        Check(decoded);
        Check(page.RowBytes > 0 && page.RowBytes % 4 == 0 && page.Width == page.RowBytes * 8);
        Check(page.Height >= 5 && page.Bits.size() == static_cast<size_t>(page.RowBytes) * page.Height);
        Check(page.ResolutionX > 0 && page.ResolutionX == page.ResolutionY);
    }
    Check(!TakeNextSpoolJob(page));
    FreeSpoolList();
    close(fd);
    return 0;
}
