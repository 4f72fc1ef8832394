/*
 * Talks to the CUPS server to find, add or update the queue of the virtual printer and to read
 * printers' devices and defaults. InstallVirtualPrinter looks for the queue by its display name,
 * then either adds it with a generated PPD or gives it the policies it lacks, and records the
 * outcome in VirtualPrinterPresent. CreatePrinterIC depends on that flag, so it refuses until an
 * install has succeeded. Queries for printers go through a Dests object, which holds a connection
 * and the list fetched over it for as long as the object lives.
 */
#include "app/virtualprinter/VirtualPrinter.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/DebugLog.h"
#include "app/virtualprinter/PrinterModes.h"

// Starts false, so no printer context is given out before InstallVirtualPrinter has run.
std::atomic<bool> VirtualPrinterPresent{false};

namespace {

constexpr int kConnectTimeoutMs = 5000;

// No prompt for a password: a refusal is an answer.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// A connection to the configured server only (no network discovery).
http_t* ConnectToServer() {
    // Must be set before the connection is used: without it, CUPS would fall back to its own
    // password prompt when the server asks for authentication.
    cupsSetPasswordCB2(NoPassword, nullptr);
    // The 1 asks for a blocking connection; the timeout limits the wait for connecting. The result
    // is null when the server cannot be reached, and otherwise the caller closes it.
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
}

// Owns both the connection and the list. Without a server the count stays 0 and the list null, so
// loops over it do nothing. Pointers taken from the list end with this object, and a copy would
// free everything twice.
struct Dests {
    cups_dest_t* list = nullptr;
    int count = 0;
    http_t* http = nullptr;
    Dests() {
        http = ConnectToServer();
        if (http) count = cupsGetDests2(http, &list);
    }
    ~Dests() {
        cupsFreeDests(count, list);
        if (http) httpClose(http);
    }
};

// The CUPS call frees the request, so a caller must not use or delete it afterwards. Success is
// read from cupsLastError and not from the response, which may be null; the statuses up to
// "conflicting" are the successful ones, in which the server may have ignored or replaced some
// attributes. The error text stays available for the caller's message.
bool SendRequest(http_t* http, ipp_t* request, const char* file) {
    ipp_t* response =
        file ? cupsDoFileRequest(http, request, "/admin/", file) : cupsDoRequest(http, request, "/admin/");
    ippDelete(response);
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

// Starts a request with the queue's URI and the user's name, the operation attributes that the
// callers here share. The caller adds its own attributes and then passes the request to a CUPS
// call, which frees it.
ipp_t* PrinterRequest(ipp_op_t operation) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     kVirtualPrinterQueue);
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The queue's policies: cupsd's stock operation policy "authenticated"
// makes job submitters authenticate (local ones by their socket's peer
// credentials), so that the job's user is the real submitter and the
// backend learns the uid (AUTH_UID); a job the backend refuses ends while
// the queue keeps running; the queue is not offered to other machines.
void AddQueuePolicies(ipp_t* request) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, kVirtualPrinterPolicy);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr, "abort-job");
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", 0);
}

// Whether the existing queue has those policies.
bool QueueHasPolicies(http_t* http) {
    ipp_t* request = PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    static const char* const wanted[] = {"printer-op-policy", "printer-error-policy", "printer-is-shared"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    auto value = [response](const char* name) {
        // A missing response or attribute turns into an empty text, which equals neither policy,
        // so a failed query counts as a queue without the policies.
        ipp_attribute_t* attribute = response ? ippFindAttribute(response, name, IPP_TAG_NAME) : nullptr;
        const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
        return std::string(text ? text : "");
    };
    ipp_attribute_t* shared = response ? ippFindAttribute(response, "printer-is-shared", IPP_TAG_BOOLEAN) : nullptr;
    // The sharing attribute must be present and false; its absence is not taken as "not shared".
    const bool has = value("printer-op-policy") == kVirtualPrinterPolicy &&
                     value("printer-error-policy") == "abort-job" && shared && !ippGetBoolean(shared, 0);
    ippDelete(response);
    return has;
}

// What the user is told when the queue lacks the policies and the print
// server does not let this user give them.
std::string QueueNotRightMessage(const char* serverAnswer) {
    const std::string queue = kVirtualPrinterQueue;
    return std::string(kVirtualPrinterName) + " is not ready: its print queue \"" + queue +
           "\" was set up by an earlier version, and only an administrator may bring it up to date (the print "
           "server answered: " +
           serverAnswer + ").\nAn administrator can run\n    lpadmin -p " + queue +
           " -o printer-op-policy=" + kVirtualPrinterPolicy +
           " -o printer-error-policy=abort-job -o printer-is-shared=false\nor remove the " + "queue (lpadmin -x " +
           queue + "), so that Mivra adds it anew when a user allowed to add printers starts it.";
}

bool AddQueue(http_t* http) {
    // mkstemp writes the final name into this array, so it must be a writable copy and not a
    // pointer to a literal.
    char ppd[] = "/tmp/mivra-ppd-XXXXXX";
    const int fd = mkstemp(ppd);
    if (fd < 0) return false;
    const std::string text = MakeVirtualPrinterPpd();
    // A short write counts as a failure, so a truncated PPD is not sent.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    bool added = false;
    if (written) {
        ipp_t* request = PrinterRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, kVirtualPrinterDeviceUri);
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, kVirtualPrinterName);
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "Pages for the Mivra board");
        AddQueuePolicies(request);
        added = SendRequest(http, request, ppd);
        if (!added) DebugPrintf("ERR#9013: %s\r\n", cupsLastErrorString());
    }
    // The file can go only now, because the request above reads it while being sent. It is removed
    // on failure too.
    unlink(ppd);
    if (!added) return false;
    // A queue just added can be stopped and rejecting jobs, so it is first resumed and then told
    // to accept them. Both must succeed for the queue to count as added.
    for (ipp_op_t operation : {IPP_OP_RESUME_PRINTER, IPP_OP_CUPS_ACCEPT_JOBS})
        if (!SendRequest(http, PrinterRequest(operation), nullptr)) {
            DebugPrintf("ERR#9012: %s\r\n", cupsLastErrorString());
            return false;
        }
    return true;
}

}  // namespace

std::string PrinterDisplayName(const std::string& queue) {
    std::string shown = queue;
    for (char& c : shown)
        if (c == '_') c = ' ';
    return shown;
}

// Compares only the start of the display name: "Mivra_Printer_2" is shown as "Mivra Printer 2" and
// matches "Mivra Printer". An empty name would match the first printer, whatever it is, and is
// therefore refused.
int FindPrinterIndex(const std::string& name, const std::vector<std::string>& printers) {
    if (name.empty()) return -1;
    for (size_t i = 0; i < printers.size(); ++i) {
        const std::string shown = PrinterDisplayName(printers[i]);
        if (shown.compare(0, name.size(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> ListPrinters() {
    std::vector<std::string> names;
    Dests dests;
    // An instance is a second set of saved options for the same queue; skipping those lists each
    // queue once.
    for (int i = 0; i < dests.count; ++i)
        if (!dests.list[i].instance) names.push_back(dests.list[i].name);
    return names;
}

bool InstallVirtualPrinter(const char* sourceFolder, std::string* problem) {
    (void)sourceFolder;
    // Cleared first, so that CreatePrinterIC refuses while the queue is being checked and after a
    // failure.
    VirtualPrinterPresent = false;
    if (problem) problem->clear();
    const bool found = FindPrinterIndex(kVirtualPrinterName, ListPrinters()) >= 0;
    http_t* http = ConnectToServer();
    if (found) {
        // A queue from an earlier version gets the policies; without them
        // the backend refuses every job, so a queue that keeps lacking them
        // is not ready.
        bool ready = true;
        if (http && !QueueHasPolicies(http)) {
            // Add-Modify on an existing queue changes the attributes it is sent, so the policies
            // alone are enough and the queue keeps its PPD and device.
            ipp_t* request = PrinterRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
            AddQueuePolicies(request);
            if (!SendRequest(http, request, nullptr)) {
                DebugPrintf("ERR#9014: %s\r\n", cupsLastErrorString());
                if (problem) *problem = QueueNotRightMessage(cupsLastErrorString());
                ready = false;
            }
        }
        if (http) httpClose(http);
        VirtualPrinterPresent = ready;
        return ready;
    }
    if (!http) return false;
    const bool added = AddQueue(http);
    httpClose(http);
    if (added) VirtualPrinterPresent = true;
    return added;
}

// The strings are copied into the outputs before dests goes out of scope and frees the destination
// they come from. On false all three outputs are empty.
bool GetPrinterDevice(const std::string& name, std::string& device, std::string& driver, std::string& port) {
    device.clear();
    driver.clear();
    port.clear();
    Dests dests;
    // A null name makes CUPS pick the default destination.
    cups_dest_t* dest = cupsGetDest(name.empty() ? nullptr : name.c_str(), nullptr, dests.count, dests.list);
    if (!dest) return false;
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
    if (!model || !*model || !uri || !*uri) return false;
    device = dest->name;
    driver = model;
    port = uri;
    return true;
}

bool CreatePrinterIC(const std::string& name, VirtualPrinterContext& context) {
    // The one-element list reuses the prefix rule of FindPrinterIndex, so both the queue name and
    // the display name are accepted.
    if (FindPrinterIndex(kVirtualPrinterName, {PrinterDisplayName(name)}) < 0) return false;
    if (!VirtualPrinterPresent) return false;
    int dpi = kDefaultPrinterResolution;
    const PrinterPageSize* size = &kPrinterPageSizes[kDefaultPrinterPageSize];
    Dests dests;
    if (cups_dest_t* dest = cupsGetDest(kVirtualPrinterQueue, nullptr, dests.count, dests.list)) {
        if (const char* resolution = cupsGetOption("Resolution", dest->num_options, dest->options)) {
            // atoi stops at the first character that is no digit, so "2000dpi" gives 2000. The
            // value counts only if it is among the offered resolutions; otherwise the default
            // stays. The page size below follows the same rule.
            const int chosen = std::atoi(resolution);
            for (int offered : kPrinterResolutions)
                if (offered == chosen) dpi = chosen;
        }
        if (const char* media = cupsGetOption("PageSize", dest->num_options, dest->options))
            for (const PrinterPageSize& offered : kPrinterPageSizes)
                if (std::strcmp(offered.name, media) == 0) size = &offered;
    }
    // Written only on success; on false the caller's context is unchanged.
    context = MakePrinterContext(dpi, *size);
    return true;
}
