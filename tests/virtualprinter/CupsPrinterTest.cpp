// "Mivra Printer" in a private CUPS server: cupsd started as a process of
// the test in a temporary folder (its own configuration, domain socket and
// backend folder holding our backend as "mivra"), skipped with its reason
// when it cannot start.  The queue is added once and found on the second
// start; a PostScript page printed with lp arrives as a page equal to
// ghostscript's rendering of it, thinned, within one dot of an edge, and
// becomes a board item; a linked spool folder gets nothing; a page reaches
// only the folder of the user who really submitted it (lp -U refused); a
// raster the backend refuses aborts its job; a later page claiming
// gigabytes costs the backend nothing; jobs of a user whose Mivra is closed
// never hold another user's page; the queue is not shared; a queue the
// user may not mend is reported, with the administrator's command, and the
// printer is not ready; a job cancelled or killed while its backend writes
// leaves no temporary once the next job has run.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "app/geometry/PbmFile.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/objects/ObjectTable.h"
#include "app/virtualprinter/PrinterModes.h"
#include "app/virtualprinter/SpoolFolder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolWatcher.h"
#include "app/virtualprinter/VirtualPrinter.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/virtualprinter/BackendLimits.h"
#include "tests/virtualprinter/RasterFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kJobLimit = std::chrono::seconds(60);

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Tail(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// A cupsd of the test's own; `skip` says why it is not running.
class PrivateCupsd {
public:
    explicit PrivateCupsd(const fs::path& spoolBase) {
        if (!Have("cupsd") && !fs::exists("/usr/sbin/cupsd")) {
            skip = "cupsd (cups-daemon) is not installed";
            return;
        }
        if (!fs::exists("/usr/lib/cups/filter/gstoraster")) {
            skip = "cups-filters' gstoraster is not installed";
            return;
        }
        char pattern[] = "/tmp/mivra-cupsd-XXXXXX";  // short: a socket path has 107 bytes
        if (!mkdtemp(pattern)) {
            skip = "no temporary folder";
            return;
        }
        root = pattern;
        // When run as root, the filters run as lp and must reach the tree.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"etc", "spool/tmp", "cache", "log", "run", "state", "bin/backend"})
            fs::create_directories(root / sub);
        for (const char* sub : {"filter", "cgi-bin", "daemon", "notifier", "monitor"})
            if (fs::exists(fs::path("/usr/lib/cups") / sub))
                fs::create_symlink(fs::path("/usr/lib/cups") / sub, root / "bin" / sub);
        const fs::path backend = root / "bin/backend/mivra";
        fs::copy_file(MIVRA_CUPS_BACKEND_PATH, backend);
        chmod(backend.c_str(), 0700);
        socket = (root / "run/cups.sock").string();
        WriteConfiguration("");
        std::ofstream(root / "etc/cups-files.conf")
            << "ServerRoot " << (root / "etc").string() << "\nServerBin " << (root / "bin").string()
            << "\nDataDir /usr/share/cups\nRequestRoot " << (root / "spool").string() << "\nTempDir "
            << (root / "spool/tmp").string() << "\nCacheDir " << (root / "cache").string() << "\nStateDir "
            << (root / "state").string() << "\nAccessLog " << (root / "log/access_log").string() << "\nErrorLog "
            << (root / "log/error_log").string() << "\nPageLog " << (root / "log/page_log").string()
            << "\nFileDevice No\nSetEnv MIVRA_TEMP_DIR " << spoolBase.string() << "\n";
        Start();
    }
    ~PrivateCupsd() {
        Stop();
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // Stops cupsd (which keeps its queues) and starts it again with
    // `extra` at the end of its configuration.
    void Restart(const std::string& extra) {
        Stop();
        WriteConfiguration(extra);
        Start();
    }
    std::string Log() const { return Tail(root / "log/error_log"); }

private:
    void WriteConfiguration(const std::string& extra) const {
        std::ofstream(root / "etc/cupsd.conf")
            << "Listen " << socket << "\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
            << "DefaultPolicy open\nMaxLogSize 0\n"
            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            << "<Policy open>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
            // As cupsd's stock configuration has it: job submitters authenticate.
            << "<Policy " << kVirtualPrinterPolicy << ">\n"
            << "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    AuthType Default\n"
            << "    Order deny,allow\n  </Limit>\n"
            << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
            << extra;
    }
    void Start() {
        fs::remove(socket);
        const std::string conf = (root / "etc/cupsd.conf").string(), files = (root / "etc/cups-files.conf").string();
        const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        if (posix_spawnp(&pid, "cupsd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid = 0;
            skip = "cupsd cannot be started";
            return;
        }
        const auto end = Clock::now() + kStartLimit;
        while (!fs::exists(socket) && Clock::now() < end) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!fs::exists(socket)) skip = "cupsd did not start: " + Tail(root / "log/error_log");
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid, nullptr, WNOHANG) == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

public:
    // From now on cupsd runs the backend under BackendLimitCommands through
    // a script that writes the shell's `times` (its own, then its
    // children's user and system time) to BackendTimesFile.
    void LimitBackend() const {
        const fs::path backend = root / "bin/backend/mivra", unlimited = root / "bin/mivra-unlimited";
        fs::rename(backend, unlimited);
        std::ofstream(backend) << "#!/bin/sh\n"
                               << mivra::test::BackendLimitCommands() << "\n'" << unlimited.string() << "' \"$@\"\n"
                               << "status=$?\ntimes > '" << BackendTimesFile().string() << "'\nexit $status\n";
        chmod(backend.c_str(), 0700);
    }
    fs::path BackendTimesFile() const { return root / "log/backend-times"; }
    // The user and system time of the last limited backend run, or -1.
    double BackendCpuSeconds() const {
        std::ifstream in(BackendTimesFile());
        std::string shell, children;
        std::getline(in, shell);
        std::getline(in, children);
        int userMinutes = 0, systemMinutes = 0;
        double user = 0, system = 0;
        if (std::sscanf(children.c_str(), "%dm%lfs %dm%lfs", &userMinutes, &user, &systemMinutes, &system) != 4)
            return -1;
        return userMinutes * 60 + user + systemMinutes * 60 + system;
    }

    fs::path root;
    std::string socket;
    std::string skip;
    pid_t pid = 0;
};

struct CupsFixture {
    mivra::test::ShownWindow w;
    PrivateCupsd cupsd{w.program.env.root() / "tmp"};
    CupsFixture() {
        if (!cupsd.skip.empty()) return;
        w.program.env.SetVariable("CUPS_SERVER", cupsd.socket);
        cupsSetServer(cupsd.socket.c_str());
    }
    ~CupsFixture() {
        StopSpoolWatcher();
        VirtualPrinterPresent = false;
        cupsSetServer(nullptr);
    }
    // Prints the file on the queue, lp run after the prefix (e.g. as another
    // user); true when lp took it.
    bool Print(const fs::path& file, const std::string& options = "", const std::string& prefix = "") const {
        return std::system((prefix + "lp -h " + cupsd.socket + " -d " + kVirtualPrinterQueue + " " + options + " " +
                            file.string() + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    // Adds the queue as an earlier version left it: our PPD, open to every
    // submitter's name; true when lpadmin took it.
    bool AddEarlierQueue() const {
        const fs::path ppd = cupsd.root / "earlier.ppd";
        std::ofstream(ppd) << MakeVirtualPrinterPpd();
        return std::system(("lpadmin -h " + cupsd.socket + " -p " + kVirtualPrinterQueue + " -v " +
                            kVirtualPrinterDeviceUri + " -P " + ppd.string() +
                            " -E -o printer-op-policy=open >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    // The state of the queue's job, pending when cupsd does not know it.
    ipp_jstate_t JobState(int id) const {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs(&jobs, kVirtualPrinterQueue, 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == id) state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        return state;
    }
    // Waits until the queue holds no job.
    bool QueueDrained() const {
        const auto end = Clock::now() + kJobLimit;
        while (Clock::now() < end) {
            cups_job_t* jobs = nullptr;
            const int count = cupsGetJobs(&jobs, kVirtualPrinterQueue, 0, CUPS_WHICHJOBS_ACTIVE);
            cupsFreeJobs(count, jobs);
            if (count == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// The user "nobody", for jobs of a second user; `skip` says why there is
// none.
struct SecondUser {
    uid_t uid = 0;
    std::string prefix;  // runs a command as that user
    std::string skip;
};

SecondUser Nobody() {
    SecondUser user;
    const passwd* nobody = getpwnam("nobody");
    if (getuid() != 0 || !Have("setpriv"))
        user.skip = "submitting as a second user needs root and setpriv";
    else if (!nobody || nobody->pw_uid == 0)
        user.skip = "no second user \"nobody\"";
    else {
        user.uid = nobody->pw_uid;
        user.prefix = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                      " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
    }
    return user;
}

const char kPage[] = R"(%!PS
/Helvetica-Bold findfont 40 scalefont setfont
100 600 moveto (Mivra 8) show
newpath 100 300 moveto 300 300 lineto 300 450 lineto closepath 4 setlinewidth stroke
400 380 50 0 360 arc fill
showpage
)";

bool Ink(const Raster1& r, int x, int y) {
    return x >= 0 && y >= 0 && x < r.Width() && y < r.Height() && r.Pixel(x, y);
}

TEST(CupsPrinter, TheQueueIsAddedOnceAndAPrintedPageBecomesABoardItem) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("gs") || !Have("lp")) GTEST_SKIP() << "ghostscript and cups-client (lp) are needed";
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    EXPECT_TRUE(VirtualPrinterPresent);
    ASSERT_EQ(ListPrinters(), std::vector<std::string>{kVirtualPrinterQueue});
    // The second start finds it.
    ASSERT_TRUE(InstallVirtualPrinter());
    EXPECT_EQ(ListPrinters(), std::vector<std::string>{kVirtualPrinterQueue});
    std::string device, driver, port;
    ASSERT_TRUE(GetPrinterDevice(kVirtualPrinterQueue, device, driver, port));
    EXPECT_EQ(port, kVirtualPrinterDeviceUri);

    ASSERT_TRUE(StartSpoolWatcher());
    const fs::path dir = f.w.program.env.root();
    std::ofstream(dir / "page.ps") << kPage;
    ASSERT_TRUE(f.Print(dir / "page.ps", "-o Resolution=500dpi -o PageSize=A4"));
    const auto end = Clock::now() + kJobLimit;
    while (SpoolJobCount() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(SpoolJobCount(), 1) << f.cupsd.Log();
    SpoolPage page;
    ASSERT_TRUE(TakeNextSpoolJob(page));
    EXPECT_EQ(page.ResolutionX, 500);

    // ghostscript's own page at the same resolution, thinned by ImageMagick.
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick (convert) is needed";
    const fs::path rendered = dir / "page.pbm", reference = dir / "thinned.pbm";
    ASSERT_EQ(std::system(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r500 -sPAPERSIZE=a4 -sOutputFile=" +
                           rendered.string() + " " + (dir / "page.ps").string() + " >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("convert " + rendered.string() + " -negate -morphology Erode Plus:1 -negate " +
                           reference.string() + " >/dev/null 2>&1")
                              .c_str()),
              0);
    Raster1 gs, got;
    std::string error;
    ASSERT_TRUE(ReadPbmFile(reference.string(), &gs, &error)) << error;
    ASSERT_TRUE(got.Create(page.Width, page.Height, page.RowBytes));
    std::copy(page.Bits.begin(), page.Bits.end(), got.Bits());
    // Aligned by the ink's top left corner within a dot; every difference
    // must lie within one dot of an edge of the thinned reference.
    auto firstInk = [](const Raster1& r) {
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x)
                if (r.Pixel(x, y)) return std::pair{x, y};
        return std::pair{-1, -1};
    };
    int gsLeft = gs.Width(), gotLeft = got.Width();
    for (int y = 0; y < gs.Height(); ++y)
        for (int x = 0; x < gs.Width(); ++x)
            if (gs.Pixel(x, y)) gsLeft = std::min(gsLeft, x);
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x)
            if (got.Pixel(x, y)) gotLeft = std::min(gotLeft, x);
    const int gsTop = firstInk(gs).second, gotTop = firstInk(got).second;
    ASSERT_GE(gsTop, 0);
    ASSERT_GE(gotTop, 0);
    long best = -1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int ox = gotLeft - gsLeft + dx, oy = gotTop - gsTop + dy;
            long far = 0;
            for (int y = 0; y < gs.Height(); ++y)
                for (int x = 0; x < gs.Width(); ++x) {
                    const bool expected = gs.Pixel(x, y);
                    if (expected == Ink(got, x + ox, y + oy)) continue;
                    const bool nearEdge = Ink(gs, x - 1, y) != expected || Ink(gs, x + 1, y) != expected ||
                                          Ink(gs, x, y - 1) != expected || Ink(gs, x, y + 1) != expected;
                    far += !nearEdge;
                }
            if (best < 0 || far < best) best = far;
        }
    EXPECT_EQ(best, 0) << "dots differing away from the ink's edges";

    // The window's spool check makes it a board item.
    ASSERT_TRUE(QueueSpoolPage(page));
    ASSERT_TRUE(f.w.window->CheckPrinterSpool());
    EXPECT_EQ(ObjectCount, 1);
}

TEST(CupsPrinter, ALinkedSpoolFolderGetsNothing) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lp")) GTEST_SKIP() << "cups-client (lp) is needed";
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    const fs::path dir = f.w.program.env.root();
    std::ofstream(dir / "page.ps") << kPage;
    // Our runtime folder's spool is a link to a folder elsewhere.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path runtime = SpoolRuntimeFolder(getuid(), getgid(), false);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere, runtime / "spool");
    ASSERT_TRUE(f.Print(dir / "page.ps", "-o Resolution=500dpi"));
    ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(runtime / "spool" / SpoolJobFileName(1)));
}

// The queue's attributes as cupsd reports them; null without an answer.
ipp_t* QueueAttributes() {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     kVirtualPrinterQueue);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    return cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
}

// The queue's operation policy as cupsd reports it.
std::string QueuePolicy() {
    ipp_t* response = QueueAttributes();
    ipp_attribute_t* policy = response ? ippFindAttribute(response, "printer-op-policy", IPP_TAG_NAME) : nullptr;
    const std::string name = policy ? ippGetString(policy, 0, nullptr) : "";
    ippDelete(response);
    return name;
}

// The server's administration left to the user "nobody": every other
// user's requests to mend a queue are refused (Forbidden).  Local clients
// pass any address rule, so the rule names the user.
const char kOnlyNobodyAdministers[] =
    "<Location /admin>\n  AuthType Default\n  Require user nobody\n  Order allow,deny\n  Allow all\n</Location>\n";

// Whether cupsd offers the queue to other machines (true when it does not
// say).
bool QueueIsShared() {
    ipp_t* response = QueueAttributes();
    ipp_attribute_t* shared = response ? ippFindAttribute(response, "printer-is-shared", IPP_TAG_BOOLEAN) : nullptr;
    const bool is = !shared || ippGetBoolean(shared, 0);
    ippDelete(response);
    return is;
}

// The queue is added unshared, and a queue shared since is unshared again.
// Before, cupsd's default (shared) stood.
TEST(CupsPrinter, TheQueueIsNotShared) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lpadmin")) GTEST_SKIP() << "cups-client (lpadmin) is needed";
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    EXPECT_FALSE(QueueIsShared());
    ASSERT_EQ(std::system(("lpadmin -h " + f.cupsd.socket + " -p " + kVirtualPrinterQueue +
                           " -o printer-is-shared=true >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(QueueIsShared());
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString();
    EXPECT_FALSE(QueueIsShared());
}

// A queue left without the policies that the user may not mend (cupsd
// refuses the user's administration requests): the started window tells
// the user that an administrator must mend it and how, the printer is not
// ready (no watcher, no text entry).  The command the message gives, run by
// an administrator, makes the queue ready.  Before, only "ERR#9014:
// Forbidden" was logged and the printer was reported ready.
TEST(CupsPrinter, AQueueTheUserMayNotMendIsReportedAndNotReady) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lpadmin")) GTEST_SKIP() << "cups-client (lpadmin) is needed";
    ASSERT_TRUE(f.AddEarlierQueue()) << f.cupsd.Log();
    f.cupsd.Restart(kOnlyNobodyAdministers);
    ASSERT_TRUE(f.cupsd.skip.empty()) << f.cupsd.skip;

    std::vector<std::pair<std::string, std::string>> shown;
    ImportDialogs().showWarning = [&shown](QWidget*, const std::string& title, const std::string& text) {
        shown.emplace_back(title, text);
    };
    f.w.window->close();
    f.w.window = std::make_unique<TFormCNC>();
    f.w.window->show();
    QCoreApplication::processEvents();
    ResetImportDialogs();
    EXPECT_FALSE(VirtualPrinterPresent);
    EXPECT_EQ(SpoolWatcherFolder(), "");
    auto* text = f.w.window->findChild<QToolButton*>("TntSpeedButtonText");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isEnabled());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Mivra Printer");
    const std::string& message = shown[0].second;
    EXPECT_NE(message.find("Mivra Printer is not ready"), std::string::npos) << message;
    EXPECT_NE(message.find("only an administrator may bring it up to date"), std::string::npos) << message;
    EXPECT_NE(message.find("Forbidden"), std::string::npos) << message;

    // The administrator's command, as the message gives it.
    const size_t start = message.find("lpadmin -p ");
    ASSERT_NE(start, std::string::npos) << message;
    const std::string command = message.substr(start, message.find('\n', start) - start);
    f.cupsd.Restart("");
    ASSERT_TRUE(f.cupsd.skip.empty()) << f.cupsd.skip;
    ASSERT_EQ(std::system(("lpadmin -h " + f.cupsd.socket + command.substr(7) + " >/dev/null 2>&1").c_str()), 0)
        << command;
    EXPECT_EQ(QueuePolicy(), kVirtualPrinterPolicy);
    EXPECT_FALSE(QueueIsShared());
    f.cupsd.Restart(kOnlyNobodyAdministers);
    std::string problem;
    EXPECT_TRUE(InstallVirtualPrinter(nullptr, &problem)) << problem;
    EXPECT_EQ(problem, "");
}

// A queue left open to every name by an earlier version is given the
// authenticating policy; then a page submitted under another user's name
// (lp -U) reaches nobody's folder, while a user's own page reaches only
// that user's folder.
TEST(CupsPrinter, APageReachesOnlyTheFolderOfItsRealSubmitter) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lp") || !Have("lpadmin")) GTEST_SKIP() << "cups-client (lp, lpadmin) is needed";
    const SecondUser nobody = Nobody();
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    const uid_t nobodyUid = nobody.uid;
    const std::string& asNobody = nobody.prefix;

    ASSERT_TRUE(f.AddEarlierQueue()) << f.cupsd.Log();
    ASSERT_EQ(QueuePolicy(), "open");
    ASSERT_TRUE(InstallVirtualPrinter());
    EXPECT_EQ(QueuePolicy(), kVirtualPrinterPolicy);

    // Readable by both submitters.
    const fs::path page = f.cupsd.root / "page.ps";
    std::ofstream(page) << kPage;
    fs::permissions(page,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const fs::path ownFile = fs::path(SpoolFolderPath(getuid())) / SpoolJobFileName(1);
    const fs::path nobodyFile = fs::path(SpoolFolderPath(nobodyUid)) / SpoolJobFileName(1);
    EXPECT_FALSE(f.Print(page, "-U root -o Resolution=500dpi", asNobody)) << "nobody's job in root's name was taken";
    EXPECT_FALSE(f.Print(page, "-U nobody -o Resolution=500dpi")) << "root's job in nobody's name was taken";
    ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
    EXPECT_FALSE(fs::exists(ownFile));
    EXPECT_FALSE(fs::exists(nobodyFile));

    // nobody's own page goes to nobody's folder, as nobody's file.
    ASSERT_TRUE(f.Print(page, "-o Resolution=500dpi", asNobody)) << f.cupsd.Log();
    const auto end = Clock::now() + kJobLimit;
    while (!fs::exists(nobodyFile) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(nobodyFile)) << f.cupsd.Log();
    struct stat info {};
    ASSERT_EQ(stat(nobodyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobodyUid);
    EXPECT_FALSE(fs::exists(ownFile));
}

// Rasters submitted as they are: the backend refuses them, the job ends as
// aborted with the reason in the log, and no file is placed.
TEST(CupsPrinter, ARasterTheBackendRefusesAbortsTheJob) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lp")) GTEST_SKIP() << "cups-client (lp) is needed";
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    struct Case {
        const char* name;
        mivra::test::RasterPage page;
        const char* reason;
    };
    const Case cases[] = {
        {"8-bit rows shorter than the width",
         {500, 100, 50, 8, 13, CUPS_CSPACE_W},
         "13 bytes per line do not match its width of 100 pixels (100 bytes)"},
        {"a 4 x 24 inch page at 500 dpi",
         {500, 2000, 12000, 1, 250, CUPS_CSPACE_K},
         "page refused: the page of 2000 x 12000 pixels is larger"},
    };
    const fs::path ownFile = fs::path(SpoolFolderPath(getuid())) / SpoolJobFileName(1);
    int jobsSeen = 0;
    for (const Case& c : cases) {
        const fs::path raster = f.cupsd.root / "page.ras";
        mivra::test::WriteRaster(raster, c.page);
        ASSERT_TRUE(f.Print(raster, "-o document-format=application/vnd.cups-raster")) << c.name;
        ASSERT_TRUE(f.QueueDrained()) << c.name << "\n" << f.cupsd.Log();
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs(&jobs, kVirtualPrinterQueue, 0, CUPS_WHICHJOBS_COMPLETED);
        ASSERT_EQ(count, ++jobsSeen) << c.name;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == jobsSeen) state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        EXPECT_EQ(state, IPP_JSTATE_ABORTED) << c.name;
        std::ifstream in(f.cupsd.root / "log/error_log");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << f.cupsd.Log();
        EXPECT_FALSE(fs::exists(ownFile)) << c.name;
    }
}

// A job whose second page claims 2^31 - 1 bytes per line, the backend run
// under 20 s of CPU and 1 GiB: the first page is placed, the job completes.
// Before, the backend decoded the claimed line (2.1 GB, 30 s).
TEST(CupsPrinter, ALaterPageClaimingGigabytesCostsTheBackendNothing) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lp")) GTEST_SKIP() << "cups-client (lp) is needed";
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    f.cupsd.LimitBackend();
    const fs::path raster = f.cupsd.root / "job.ras";
    mivra::test::WriteRaster(raster, {500, 100, 50, 8, 100, CUPS_CSPACE_W}, CUPS_RASTER_WRITE_COMPRESSED);
    mivra::test::AppendClaimedPage(raster, 2147483647u, 1000);
    ASSERT_TRUE(f.Print(raster, "-o document-format=application/vnd.cups-raster"));
    ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
    EXPECT_EQ(f.JobState(1), IPP_JSTATE_COMPLETED) << f.cupsd.Log();
    const fs::path placed = fs::path(SpoolFolderPath(getuid())) / SpoolJobFileName(1);
    EXPECT_TRUE(fs::exists(placed)) << f.cupsd.Log();
    const double cpu = f.cupsd.BackendCpuSeconds();
    EXPECT_GE(cpu, 0) << "the limited backend did not end normally\n" << f.cupsd.Log();
    EXPECT_LT(cpu, mivra::test::kBackendCpuSeconds);
    std::printf("backend CPU time for the job: %.2f s\n", cpu);
}

// Mivra is closed for root: root's two jobs wait side by side, and the page
// nobody prints next is in nobody's folder within 5 s.  Before, root's
// second job held the queue for 60 s and then failed ("File exists").
TEST(CupsPrinter, AUsersWaitingJobsNeverHoldAnotherUsersPage) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    if (!Have("lp")) GTEST_SKIP() << "cups-client (lp) is needed";
    const SecondUser nobody = Nobody();
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    const uid_t nobodyUid = nobody.uid;
    const std::string& asNobody = nobody.prefix;
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    StopSpoolWatcher();  // nobody takes root's pages
    const fs::path raster = f.cupsd.root / "page.ras";
    mivra::test::WriteRaster(raster, {500, 100, 50, 1, 13, CUPS_CSPACE_K});
    fs::permissions(raster,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const std::string format = "-o document-format=application/vnd.cups-raster";
    ASSERT_TRUE(f.Print(raster, format));
    ASSERT_TRUE(f.Print(raster, format));
    ASSERT_TRUE(f.Print(raster, format, asNobody));
    const auto submitted = Clock::now();
    const fs::path nobodyFile = fs::path(SpoolFolderPath(nobodyUid)) / SpoolJobFileName(1);
    while (!fs::exists(nobodyFile) && Clock::now() < submitted + std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(nobodyFile)) << "nobody's page is not placed within 5 s\n" << f.cupsd.Log();
    ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
    for (int job = 1; job <= 3; ++job) EXPECT_EQ(f.JobState(job), IPP_JSTATE_COMPLETED) << job << "\n" << f.cupsd.Log();
    const fs::path own = SpoolFolderPath(getuid());
    EXPECT_TRUE(fs::exists(own / SpoolJobFileName(1)));
    EXPECT_TRUE(fs::exists(own / SpoolJobFileName(2)));
}

}  // namespace

namespace {

// The temporaries a job leaves in the folder: a writer's (".Mivra.*") and a
// claimed copy ("~mivratemp~*").
std::vector<std::string> TemporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (IsSpoolTemporaryName(it->path().filename().c_str())) found.push_back(it->path().filename().string());
    return found;
}

// The processes running the program file, by their /proc entries.
std::vector<pid_t> ProcessesOf(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(it->path() / "exe", linkError) == program) found.push_back(std::stoi(name));
    }
    return found;
}

// A large job (a 12 x 16 inch page at 2,000 dpi, black: 97 MB of stream
// from a raster of a few kilobytes) cancelled, and killed outright, at
// moments drawn from fixed seeds while its backend writes; then a small
// job.  After it no temporary of any job is left, and the small job waits.
// Before, a cancelled job's temporary stayed for ever.
TEST(CupsPrinter, ACancelledOrKilledJobLeavesNoTemporaryAfterTheNextJob) {
    CupsFixture f;
    if (!f.cupsd.skip.empty()) GTEST_SKIP() << f.cupsd.skip;
    ASSERT_TRUE(InstallVirtualPrinter()) << cupsLastErrorString() << "\n" << f.cupsd.Log();
    StopSpoolWatcher();  // what is left is the backend's own doing
    const fs::path large = f.cupsd.root / "large.ras", small = f.cupsd.root / "small.ras";
    mivra::test::WriteBlackRaster(large, 2000, 24000, 32000);
    mivra::test::WriteRaster(small, {500, 100, 50, 1, 13, CUPS_CSPACE_K});
    const fs::path spool = SpoolFolderPath(getuid()), backend = f.cupsd.root / "bin/backend/mivra";
    cups_option_t* options = nullptr;
    const int optionCount = cupsAddOption("document-format", "application/vnd.cups-raster", 0, &options);
    std::mt19937 random(1321);
    int interrupted = 0;
    for (const bool kill : {false, true, false, true}) {
        const int job = cupsPrintFile(kVirtualPrinterQueue, large.c_str(), "large", optionCount, options);
        ASSERT_GT(job, 0) << cupsLastErrorString();
        const auto end = Clock::now() + kJobLimit;
        while (TemporariesIn(spool).empty() && f.JobState(job) < IPP_JSTATE_STOPPED && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        const bool writing = !TemporariesIn(spool).empty();
        if (kill) {
            for (pid_t pid : ProcessesOf(backend)) ::kill(pid, SIGKILL);
        } else {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, kVirtualPrinterQueue, job, 0);
        }
        ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
        const bool largePlaced = fs::exists(spool / SpoolJobFileName(1));
        interrupted += writing && !largePlaced;
        ASSERT_GT(cupsPrintFile(kVirtualPrinterQueue, small.c_str(), "small", optionCount, options), 0);
        ASSERT_TRUE(f.QueueDrained()) << f.cupsd.Log();
        EXPECT_EQ(TemporariesIn(spool), std::vector<std::string>{}) << (kill ? "killed" : "cancelled");
        EXPECT_TRUE(fs::exists(spool / SpoolJobFileName(largePlaced ? 2 : 1))) << "the small job waits";
        for (const auto& entry : fs::directory_iterator(spool)) fs::remove(entry.path());
    }
    cupsFreeOptions(optionCount, options);
    EXPECT_GT(interrupted, 1) << "the jobs were not ended while their backends wrote";
}

}  // namespace
