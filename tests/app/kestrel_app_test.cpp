/*
 * Tests the application's startup and shutdown: single-instance locking, the run counter kept in
 * the registry file, the per-machine install id, and which reports and dump uploads reach a
 * loopback listener. The AppTest fixture gives each test its own temp directory for the lock,
 * registry, dumps and machine id, installs a recording UI and the network report sink, and points
 * the report port at the listener. TearDown waits for the report queue to drain before it undoes
 * those globals and clears the shared run state, so one test's queued reports cannot reach the
 * next. Crash handler installation is off in all of them.
 */
#include "app/kestrel_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/report_network.h"
#include "app/reports.h"
#include "app/run_state.h"
#include "app/user_interaction.h"
#include "loopback_listener.h"
#include "report_tap.h"
#include "platform/bytes.h"
#include "platform/registry_store.h"
#include "tests/support/fixture.h"
#include "tests/support/recording_ui.h"

namespace kestrel {
namespace {

using test::LoopbackListener;

using test::RecordingUi;

// Reads the whole file in binary mode into a string; a file that cannot be opened yields an empty
// string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private lock, registry, machine id and dump folder for each test.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current test's name keys the temp directory, so each test gets its own lock,
        // registry and dump folder.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = test::TempDir("app_" + name);
        opts.lockPath = dir + "/kestrel.lock";
        opts.registryPath = dir + "/registry";
        opts.dumpFolder = dir + "/dumps/";
        opts.machineIdPath = dir + "/machine-id";
        // Kept false so Startup installs no crash handler in the test process.
        opts.installCrashHandler = false;
        ::mkdir(opts.dumpFolder.c_str(), 0700);
        std::ofstream(opts.machineIdPath) << "0123456789abcdef0123456789abcdef\n";
        SetUserInteraction(&ui);
        SetReportSink(&NetworkReportSink());
        // In these tests the server address comes from the registry's ReportServer entry, so a
        // test whose registry lacks it sends nothing.
        SetReportPort(listener.port());
    }
    void TearDown() override {
        // Drains queued reports first, while the sink and port still point at this test's
        // listener.
        WaitReportQueueIdle(5000);
        SetUserInteraction(nullptr);
        SetReportSink(nullptr);
        SetReportServer("");
        SetReportPort(kReportPort);
        // Run() is process-wide state that Startup fills in; clearing it keeps the next test from
        // inheriting an install id or consent.
        kestrel::Run().InstallId.clear();
        kestrel::Run().ImproveConsent = 0;
    }
    void WriteRegistry(const std::string& text) { std::ofstream(opts.registryPath) << text; }

    std::string dir;
    AppStartupOptions opts;
    RecordingUi ui;
    LoopbackListener listener;
};

// A second Startup on the same lock path fails and shows exactly one message, and the lock is
// freed only by the first instance's Shutdown.
TEST_F(AppTest, SecondInstanceIsRefusedWithTheMessage) {
    CKestrelApp first;
    ASSERT_TRUE(first.Startup(opts));
    CKestrelApp second;
    EXPECT_FALSE(second.Startup(opts));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], u"已经有一个Kestrel软件运行了!");
    // The first instance still holds the lock.
    InstanceLock probe;
    EXPECT_FALSE(probe.Acquire(opts.lockPath));
    first.Shutdown(nullptr, 0);
    EXPECT_TRUE(probe.Acquire(opts.lockPath));
}

// NextRunNumber returns one more than the single stored character's distance from '0' and writes
// the new value back: '5' gives 6, '}' is 77 above '0' so gives 78 and stores '~', and '~' or
// anything starting with it stays and gives 79. Missing, empty, below-'0' or non-ASCII values
// restart at 1.
TEST_F(AppTest, RunNumberRules) {
    struct Case {
        const char* stored;  // nullptr: no value
        uint32_t run;
        const char* after;
    } cases[] = {
        {nullptr, 1, "1"}, {"", 1, "1"},   {"1", 2, "2"},
        {"5", 6, "6"},     {"}", 78, "~"}, {"~", 79, "~"},
        {"~x", 79, "~x"},  {"!", 1, "1"},  {"\xE4\xB8\xAD", 1, "1"},
    };
    for (const Case& c : cases) {
        // Other=1 keeps the file non-empty, so a missing RunNum key is tested apart from a missing
        // file.
        WriteRegistry(c.stored ? std::string("Other=1\nRunNum=") + c.stored + "\n" : "Other=1\n");
        RegistryStore reg(opts.registryPath);
        EXPECT_EQ(CKestrelApp::NextRunNumber(reg), c.run) << (c.stored ? c.stored : "(none)");
        std::string v;
        ASSERT_TRUE(reg.Read("RunNum", v));
        EXPECT_EQ(v, c.after) << (c.stored ? c.stored : "(none)");
    }
    // Without the key the count is 1 every time and nothing is created.
    RegistryStore none(dir + "/no-registry");
    EXPECT_EQ(CKestrelApp::NextRunNumber(none), 1u);
    struct stat st;
    EXPECT_NE(::stat((dir + "/no-registry").c_str(), &st), 0);
}

// The id is 16 characters, the same on every call for one machine-id file, different for another,
// and empty when the file is missing or holds only a newline.
TEST_F(AppTest, InstallIdIsShortStableAndPerMachine) {
    const WString a = CKestrelApp::ComputeInstallId(opts.machineIdPath);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(CKestrelApp::ComputeInstallId(opts.machineIdPath), a);
    std::ofstream(dir + "/other-id") << "ffffffffffffffffffffffffffffffff\n";
    EXPECT_NE(CKestrelApp::ComputeInstallId(dir + "/other-id"), a);
    EXPECT_TRUE(CKestrelApp::ComputeInstallId(dir + "/missing").empty());
    std::ofstream(dir + "/blank-id") << "\n";
    EXPECT_TRUE(CKestrelApp::ComputeInstallId(dir + "/blank-id").empty());
}

// Full path: RunNum 3 becomes run 4, consent comes from JoinImproveSoft, then the listener sees
// the startup report (event code 0 at offset 10) followed by the leftover dump renamed with the
// install id; Shutdown then runs its hook, stops the scan and sends event 1.
TEST_F(AppTest, StartupReportsUploadsDumpsAndShutdownSendsTheExitReport) {
    WriteRegistry("RunNum=3\nJoinImproveSoft=1\nReportServer=127.0.0.1\n");
    // The leading number matches the Svn ver that the startup report text carries.
    std::ofstream(opts.dumpFolder + "3349_20260101_101010.dmp") << "dumpbytes";
    bool hookRan = false;
    CKestrelApp app;
    app.AddStartupHook([&] { hookRan = true; });
    bool released = false;
    app.AddShutdownHook([&] { released = true; });
    ASSERT_TRUE(app.Startup(opts));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(app.RunNumber(), 4u);
    EXPECT_EQ(kestrel::Run().ImproveConsent.load(), 1u);
    EXPECT_EQ(kestrel::Run().InstallId.size(), 16u);
    app.WaitStartupThread();

    const auto startup = listener.Accept(5000);
    ASSERT_TRUE(startup.has_value());
    // 1104 bytes is the fixed report packet size; its text starts at offset 79 and ends at a NUL.
    ASSERT_EQ(startup->size(), 1104u);
    EXPECT_EQ(ByteView(startup->data(), startup->size()).U32(10), 0u);
    const std::string text(reinterpret_cast<const char*>(startup->data() + 79));
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(Vexor 1 4 ver: 5\.3\.6     Svn ver: 3349     OS: \d+   \d+    64)"
                         R"(     AllMem: \d+   FreeMem: \d+)")))
        << text;

    const auto dump = listener.Accept(5000);
    ASSERT_TRUE(dump.has_value());
    // A dump packet is a 74-byte header plus the file's 9 bytes, with the upload name at offset
    // 10.
    ASSERT_EQ(dump->size(), 74u + 9u);
    const std::string name(reinterpret_cast<const char*>(dump->data() + 10));
    EXPECT_EQ(name, "3349_20260101_101010_" + Utf8FromWide(kestrel::Run().InstallId) + ".dmp");
    // The incremented run number is written back as the registry file's first line.
    EXPECT_EQ(Slurp(opts.registryPath).find("RunNum=4"), 0u);

    ScanState scan{kScanRunning};
    app.Shutdown(&scan, 0);
    EXPECT_TRUE(released);
    // Shutdown asks a running scan to stop through the state it is passed.
    EXPECT_EQ(scan.load(), kScanStopRequested);
    // Sent synchronously: it is already waiting when Shutdown returns.
    const auto exitReport = listener.Accept(1000);
    ASSERT_TRUE(exitReport.has_value());
    EXPECT_EQ(ByteView(exitReport->data(), exitReport->size()).U32(10), 1u);
    EXPECT_TRUE(ui.messages.empty());
}

// With JoinImproveSoft=0 and no ReportServer entry, numbering starts at 1 and no packet arrives
// even after the queue drains.
TEST_F(AppTest, UnconfiguredBuildSendsNothingAndShowsNothing) {
    WriteRegistry("JoinImproveSoft=0\n");
    CKestrelApp app;
    ASSERT_TRUE(app.Startup(opts));
    EXPECT_EQ(app.RunNumber(), 1u);
    EXPECT_EQ(kestrel::Run().ImproveConsent.load(), 0u);
    app.WaitStartupThread();
    app.Shutdown(nullptr, 0);
    WaitReportQueueIdle(5000);
    EXPECT_FALSE(listener.Accept(200).has_value());
    EXPECT_TRUE(ui.messages.empty());
}

// A front end that installs no report sink gets no network traffic at all,
// however the machine is configured, and its crash dumps stay where they are.
TEST_F(AppTest, WithoutAReportSinkNothingLeavesTheProcess) {
    // Removes the sink SetUp installed, while the registry still names a server and gives consent.
    SetReportSink(nullptr);
    WriteRegistry("JoinImproveSoft=1\nReportServer=127.0.0.1\n");
    const std::string dumpPath = opts.dumpFolder + "3349_20260101_101010.dmp";
    std::ofstream(dumpPath) << "dumpbytes";
    // Counts reports raised inside the process, so events that were made but not sent can still be
    // seen.
    test::ReportRecorder reports;
    CKestrelApp app;
    ASSERT_TRUE(app.Startup(opts));
    app.WaitStartupThread();
    app.Shutdown(nullptr, 0);
    EXPECT_FALSE(listener.Accept(300).has_value());
    EXPECT_EQ(reports.Count(kEvStartup), 1u);  // raised, but kept in the process
    EXPECT_EQ(reports.Count(kEvExit), 1u);
    struct stat st;
    // Without a sink the dump is neither uploaded nor deleted.
    EXPECT_EQ(::stat(dumpPath.c_str(), &st), 0);
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace kestrel
