/*
 * Brings the application up and down. Startup picks the dump folder, installs the crash handler,
 * takes the single-instance lock, reads settings from the registry store and numbers the run. It
 * then starts a thread that sends the startup report and uploads old dumps, and runs the startup
 * hooks. Shutdown joins that thread, releases the lock, runs the shutdown hooks, sends the exit
 * report and asks a running scan to stop. The destructor also joins the thread, so an instance can
 * end without Shutdown having run.
 */
#include "app/kestrel_app.h"

#include <sys/utsname.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "app/guarded_memory.h"
#include "app/report_network.h"
#include "app/reports.h"
#include "app/run_state.h"
#include "app/text_utils.h"
#include "app/user_interaction.h"
#include "platform/crash_handler.h"
#include "platform/registry_store.h"

namespace kestrel {
namespace {

constexpr char kCrashMarker[] = "VRX_Crash_{FC1A0E29-3523-4152-B110-3340363E5DE7}";
// The highest counter character NextRunNumber stores; once the counter reaches it, it stops
// advancing.
constexpr char kHighestRunChar = '~';

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// Gets the kernel release's major and minor numbers from uname: a release "6.5.0" gives major 6
// and minor 5, and a uname failure leaves both 0. bits is 64 when the machine name contains "64",
// else the pointer width of this build.
void OsVersion(unsigned& major, unsigned& minor, unsigned& bits) {
    major = minor = 0;
    bits = sizeof(void*) * 8;
    utsname u{};
    if (::uname(&u) != 0) return;
    std::sscanf(u.release, "%u.%u", &major, &minor);
    const std::string machine = u.machine;
    if (machine.find("64") != std::string::npos) bits = 64;
}

}  // namespace

// Joining here keeps a still-joinable std::thread from being destroyed, which would call
// std::terminate.
CKestrelApp::~CKestrelApp() { WaitStartupThread(); }

void CKestrelApp::AddStartupHook(std::function<void()> hook) {
    startupHooks_.push_back(std::move(hook));
}

void CKestrelApp::AddShutdownHook(std::function<void()> hook) {
    shutdownHooks_.push_back(std::move(hook));
}

// Returns an empty string when the file is missing or unreadable, or its first line holds only
// blanks. Otherwise it returns 16 lowercase hex digits of the hash.
WString CKestrelApp::ComputeInstallId(const std::string& machineIdPath) {
    std::ifstream in(machineIdPath);
    std::string id;
    if (!in || !std::getline(in, id)) return {};
    id = Trim(id);
    if (id.empty()) return {};
    // FNV-1a over the machine id and the product: the id itself is not sent.
    uint64_t h = 1469598103934665603ULL;
    for (char c : id + "/" + kCompanyName + "/" + kProductName) {
        h ^= uint8_t(c);
        h *= 1099511628211ULL;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return WideFromUtf8(buf);
}

// Reads the one-character counter, stores the next character and returns the character's position
// counting '0' as 1. A stored '0' returns 1 and writes '1'; '~' returns 79 and stays '~', so every
// later run also reports 79.
uint32_t CKestrelApp::NextRunNumber(RegistryStore& reg) {
    std::string v;
    if (reg.Read("RunNum", v) && !v.empty()) {
        const unsigned char c = static_cast<unsigned char>(v[0]);
        // A counter character outside '0'..'~' is not one we wrote; restart
        // the count instead of reporting a wrapped run number.
        if (c >= '0' && c <= kHighestRunChar) {
            if (c < kHighestRunChar) reg.Write("RunNum", std::string(1, char(c + 1)));
            return uint32_t(c) - 47;
        }
    }
    // Reached on a missing, empty or out-of-range counter; the next run then reports 2.
    reg.Write("RunNum", "1");
    return 1;
}

WString CKestrelApp::StartupReportText(uint32_t runNumber) {
    unsigned major, minor, bits;
    OsVersion(major, minor, bits);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %u %u ver: %s     Svn ver: %u     OS: %u   %u    %u",
                  kProductAbbrev, 1u, runNumber, kProductVersion, kBuildNumber, major, minor, bits);
    std::string text = buf;
    PhysicalMemory mem;
    if (QueryPhysicalMemory(mem)) {
        std::snprintf(buf, sizeof buf, "     AllMem: %u   FreeMem: %u", mem.totalMiB, mem.availMiB);
        text += buf;
    }
    return WideFromUtf8(text);
}

// Returns false without installing anything when neither the given folder nor the executable
// folder is known.
bool InstallAppCrashHandler(const std::string& folder) {
    CrashHandlerConfig cfg;
    cfg.folder = folder.empty() ? GetExeFolder() : folder;
    cfg.buildNumber = kBuildNumber;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    // The marker goes in XDG_RUNTIME_DIR when that is set and non-empty, else in /tmp.
    cfg.markerPath = std::string(run && *run ? run : "/tmp") + "/" + kCrashMarker;
    if (cfg.folder.empty()) return false;
    return InstallCrashHandler(cfg);
}

// dumpFolder_ and runNumber_ are both set before the startup thread starts, since that thread
// reads them.
bool CKestrelApp::Startup(const AppStartupOptions& options) {
    dumpFolder_ = options.dumpFolder.empty() ? GetExeFolder() : options.dumpFolder;
    if (options.installCrashHandler) InstallAppCrashHandler(dumpFolder_);

    // Character classification follows the user's locale; numbers stay in the
    // C locale so that every formatted size keeps its '.' decimal point.
    std::setlocale(LC_CTYPE, "");
    std::srand(unsigned(std::time(nullptr)));

    const std::string lockPath =
        options.lockPath.empty() ? InstanceLock::DefaultPath() : options.lockPath;
    // When another instance holds the lock, the user is told and nothing after this runs: no
    // registry read, no startup thread, no hooks.
    if (!lock_.Acquire(lockPath)) {
        Tell(Question{ask::AlreadyRunning{}});
        return false;
    }

    RegistryStore reg(options.registryPath.empty() ? RegistryStore::DefaultPath()
                                                   : options.registryPath);
    std::string value;
    // Only the exact value "1" gives consent; a missing key counts as no consent.
    Run().ImproveConsent = (reg.Read("JoinImproveSoft", value) && value == "1") ? 1 : 0;
    if (reg.Read("ReportServer", value)) SetReportServer(Trim(value));
    Run().InstallId = ComputeInstallId(options.machineIdPath);
    runNumber_ = NextRunNumber(reg);

    startupThread_ = std::thread(&CKestrelApp::StartupThread, this);

    for (auto& hook : startupHooks_) hook();
    return true;
}

void CKestrelApp::StartupThread() {
    // The online parameter page belongs to the periphery; this build has none.
    // The report worker belongs to the front end's sink, which starts it.
    SendReport(kEvStartup, StartupReportText(runNumber_), true);
    UploadOldDumps(dumpFolder_);
}

void CKestrelApp::WaitStartupThread() {
    if (startupThread_.joinable()) startupThread_.join();
}

// Joins the startup thread first, so its startup report is handed over before the exit report. The
// exit report passes false where the queued reports pass true. A positive waitMs sleeps after the
// stop request, giving a scan's worker that long to see it.
void CKestrelApp::Shutdown(ScanState* scanState, int waitMs) {
    WaitStartupThread();
    lock_.Release();
    for (auto& hook : shutdownHooks_) hook();
    SendReport(kEvExit, WString(), false);
    if (scanState) scanState->store(kScanStopRequested);
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

}  // namespace kestrel
