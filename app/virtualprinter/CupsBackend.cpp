// The CUPS backend "mivra" of the queue "Mivra_Printer": reads the job's
// CUPS raster (1 or 8 bits, black or white colour space), turns its first
// page into the print stream and places it in the spool folder of the job's
// owner (SpoolFileWriter), through folders opened without following links
// and owned by that user.  The program takes only a job's first page: the
// rest of the job is read with plain reads and dropped, never handed to
// libcups, so no later page's header (whatever it claims) costs memory or
// decoding time.  The backend holds a few rows of the first page (whose
// width RasterPageRefusal bounds: 12 inches, at most 48,000 bytes per line)
// and 64 KiB buffers, and spends the first page's rows (at most 64,000 at
// 4,000 dpi) plus one read of the rest of the job.  (Reading the first
// header, libcups sets aside a line of the bytes per line it claims before
// RasterPageRefusal sees it; nothing of it is touched.)  It never waits for
// the program to take a job.
//
// The owner is the user the print server authenticated: the queue's
// operation policy makes cupsd authenticate job submitters (local ones by
// their socket's peer credentials), and cupsd hands the authenticated name
// to the backend as AUTH_USERNAME (the queue asks for no auth-info, so the
// submitter cannot supply it) and, for a peer-credential user other than
// root, the uid as AUTH_UID.  A job without AUTH_USERNAME, or whose user is
// not that name or uid, is refused: the job's user name alone is whatever
// the submitter claimed.
// A first page whose header RasterPageRefusal refuses is refused before
// anything is written, and so is a page the owner's folder has no room for
// (SpoolFileWriter::Open: the jobs waiting, or their bytes with the most this
// page can write): the backend's work for one user is bounded by what that
// user may have waiting.  A refusal ends with CUPS_BACKEND_FAILED (the queue
// aborts the job) and an "ERROR:" line in the job's log.  A job cancelled
// (cupsd's SIGTERM) or ended by a signal leaves no file behind; one killed
// outright leaves its temporary, which the next job or the spool watcher
// removes.
//
// Called without arguments it lists its device, as every backend does.

#include <cups/backend.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/virtualprinter/PrinterModes.h"
#include "app/virtualprinter/RasterPageCheck.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolStream.h"
#include "platform/Environment.h"

namespace {

int input = 0;
cups_raster_t* raster = nullptr;

// The rest of the job is read and dropped, so that the filters before us
// end without a broken pipe.
void DropRestOfJob() {
    static char buffer[65536];
    for (;;) {
        const ssize_t got = read(input, buffer, sizeof buffer);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        break;
    }
    if (raster) cupsRasterClose(raster);
    raster = nullptr;
}

// The job ends with the status and the text in its log.
int Fail(int status, const std::string& text) {
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    DropRestOfJob();
    return status;
}

// Why the job's user is not the submitter cupsd authenticated, or empty.
std::string UnauthenticatedOwner(const char* user, uid_t uid) {
    // With auth-info asked of the submitter, AUTH_USERNAME is what the
    // submitter typed.
    const char* required = mivra::platform::EnvironmentValue("AUTH_INFO_REQUIRED");
    if (required && std::strcmp(required, "none") != 0)
        return std::string("the queue asks its submitters for auth-info (") + required +
               "); it must authenticate them instead";
    const char* name = mivra::platform::EnvironmentValue("AUTH_USERNAME");
    if (!name || !*name)
        return "the job's submitter was not authenticated; the queue needs an operation policy that "
               "authenticates its submitters (printer-op-policy authenticated)";
    if (std::strcmp(name, user) != 0)
        return std::string("the job names the user ") + user + ", but was submitted by " + name;
    const char* uidText = mivra::platform::EnvironmentValue("AUTH_UID");
    if (!uidText) return {};
    char* end = nullptr;
    errno = 0;
    const long long authenticated = std::strtoll(uidText, &end, 10);
    if (errno != 0 || end == uidText || *end != '\0' || authenticated != static_cast<long long>(uid))
        return std::string("the job names the user ") + user + ", but was submitted by uid " + uidText;
    return {};
}

// Cancelled: the job's temporary goes, and so does the backend.
void OnTermination(int) {
    RemoveSpoolTemporaryFromSignal();
    _exit(CUPS_BACKEND_FAILED);
}

void EndOnTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    EndOnTerminationSignals();
    if (argc == 1) {
        std::puts("direct mivra \"Mivra Printer\" \"Mivra Printer\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    if (argc == 7) {
        input = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input < 0) return Fail(CUPS_BACKEND_FAILED, std::string("cannot open ") + argv[6]);
    }
    const passwd* owner = getpwnam(argv[2]);
    if (!owner) return Fail(CUPS_BACKEND_FAILED, std::string("unknown user ") + argv[2]);
    const uid_t uid = owner->pw_uid;
    const gid_t gid = owner->pw_gid;
    const std::string stranger = UnauthenticatedOwner(argv[2], uid);
    if (!stranger.empty()) return Fail(CUPS_BACKEND_FAILED, stranger);
    raster = cupsRasterOpen(input, CUPS_RASTER_READ);
    cups_page_header2_t header;
    if (!raster || !cupsRasterReadHeader2(raster, &header))
        return Fail(CUPS_BACKEND_FAILED, "the job holds no CUPS raster page");
    const std::string refusal = RasterPageRefusal(header);
    if (!refusal.empty()) return Fail(CUPS_BACKEND_FAILED, "page refused: " + refusal);

    std::string error;
    const int folder = OpenSpoolFolder(uid, gid, error);
    if (folder < 0) return Fail(CUPS_BACKEND_FAILED, "no spool folder for " + std::string(argv[2]) + ": " + error);
    const int width = static_cast<int>(header.cupsWidth);
    const int height = static_cast<int>(header.cupsHeight);
    SpoolFileWriter writer(folder, uid, gid);
    if (!writer.Open(SpoolStreamLargestBytes(width, height), error))
        return Fail(CUPS_BACKEND_FAILED,
                    "the page of " + std::string(argv[2]) + " is not placed in " + SpoolFolderPath(uid) + ": " + error);
    SpoolStreamEncoder encoder([&writer](const void* data, size_t bytes) { return writer.Write(data, bytes); });
    const PrinterPageSize& size = NearestPrinterPageSize(header.PageSize[0], header.PageSize[1]);
    if (!encoder.BeginPage(static_cast<int>(header.HWResolution[0]), width, height, size.streamCommand, error))
        return Fail(CUPS_BACKEND_FAILED, error);
    std::vector<uint8_t> row(header.cupsBytesPerLine), ink(static_cast<size_t>(encoder.RowBytes()));
    for (int y = 0; y < height; ++y) {
        if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
            return Fail(CUPS_BACKEND_FAILED, "the raster ends inside its page");
        RasterRowToInk(header, row.data(), ink);
        bool any = false;
        for (uint8_t byte : ink) any |= byte != 0;
        // The first and the last row give a page without ink its extent.
        if ((any || y == 0 || y == height - 1) && !encoder.Row(y, ink.data()))
            return Fail(CUPS_BACKEND_FAILED, "cannot write the job file");
    }
    if (!encoder.EndDocument()) return Fail(CUPS_BACKEND_FAILED, "cannot write the job file");
    if (!writer.Publish(error))
        return Fail(CUPS_BACKEND_FAILED,
                    "the page of " + std::string(argv[2]) + " is not placed in " + SpoolFolderPath(uid) + ": " + error);
    DropRestOfJob();
    close(folder);
    std::fprintf(stderr, "INFO: page placed for %s as %s\n", argv[2], writer.PublishedName().c_str());
    return CUPS_BACKEND_OK;
}
