#pragma once
// "Mivra Printer": a CUPS queue "Mivra_Printer" on the backend "mivra" (a
// program of ours that CUPS runs, installed as root with mode 0700) that
// writes each job's first page into its owner's spool folder.  The program
// adds the queue when it is missing and asks CUPS for printers and their
// devices.  Installing the backend belongs to the package, not to the
// program.

#include <atomic>
#include <string>
#include <vector>

#include "app/virtualprinter/PrinterModes.h"

constexpr char kVirtualPrinterName[] = "Mivra Printer";
constexpr char kVirtualPrinterQueue[] = "Mivra_Printer";
constexpr char kVirtualPrinterDeviceUri[] = "mivra:/";
// The queue's operation policy: cupsd's stock policy that authenticates job
// submitters (the backend takes only authenticated jobs).
constexpr char kVirtualPrinterPolicy[] = "authenticated";

// True once InstallVirtualPrinter found or added the queue, ready for jobs.
extern std::atomic<bool> VirtualPrinterPresent;

// The name a user sees for a CUPS queue name: '_' shown as a blank.
std::string PrinterDisplayName(const std::string& queue);

// The index of the first printer that is the named one or the named one
// with a suffix ("Mivra Printer 2"); queue names count by their display
// name.  -1 when none is.
int FindPrinterIndex(const std::string& name, const std::vector<std::string>& printers);

// The queues of the CUPS server (empty without one).
std::vector<std::string> ListPrinters();

// Finds the queue or adds it through IPP (CUPS-Add-Modify-Printer with our
// PPD, the policies kVirtualPrinterPolicy and abort-job and not shared,
// then enabled and accepting); a found queue without those is given them.
// True when the queue exists afterwards with them.  No CUPS, no backend or
// no rights give false; a found queue the server does not let this user
// mend gives false and, in `problem`, what the user must be told (that an
// administrator must mend it, and how).  sourceFolder is unused: the
// backend ships with the package.  Never asks for a password.
bool InstallVirtualPrinter(const char* sourceFolder = nullptr, std::string* problem = nullptr);

// A printer's device (its name), driver (make and model) and port (device
// URI); the default printer for an empty name.  False when CUPS does not
// know it or a part is empty.
bool GetPrinterDevice(const std::string& name, std::string& device, std::string& driver, std::string& port);

// The virtual printer's information context: its resolution and page from
// the queue's defaults (the table's defaults when CUPS gives none).  False
// for any other printer or when the printer is not there.
bool CreatePrinterIC(const std::string& name, VirtualPrinterContext& context);
