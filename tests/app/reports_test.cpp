/*
 * Tests report packets and the channel that sends them. The plain tests pin the 1104-byte report
 * layout, the cutting of long texts and ids, the dump packet with its upload name, and which event
 * codes pass the consent filter. The ReportChannel fixture installs the network sink, a loopback
 * server and port, a non-empty install id and consent, and starts the queue worker; queued
 * SendReport calls then arrive one connection per packet, and a false third argument sends before
 * returning. TearDown drains the queue before restoring every global it changed.
 */
#include "app/reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/report_network.h"
#include "app/run_state.h"
#include "app/user_interaction.h"
#include "loopback_listener.h"
#include "platform/bytes.h"
#include "tests/support/fixture.h"
#include "tests/support/recording_ui.h"

namespace kestrel {
namespace {

using test::LoopbackListener;

using test::RecordingUi;

// Points the report channel at a loopback listener for one test.
class ReportChannel : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserInteraction(&ui);
        SetReportSink(&NetworkReportSink());
        SetReportServer("127.0.0.1");
        SetReportPort(listener.port());
        kestrel::Run().InstallId = u"test-id";
        kestrel::Run().ImproveConsent = 1;
        StartReportQueueWorker();
    }
    void TearDown() override {
        WaitReportQueueIdle(5000);
        kestrel::Run().InstallId.clear();
        kestrel::Run().ImproveConsent = 0;
        SetReportServer("");
        SetReportPort(kReportPort);
        SetReportSink(nullptr);
        SetUserInteraction(nullptr);
    }
    // The report text begins at byte 79 and ends at its first NUL; text is capped at 1024 bytes
    // and 79 + 1024 < 1104, so a NUL is always there.
    static std::string TextOf(const std::vector<uint8_t>& p) {
        return std::string(reinterpret_cast<const char*>(p.data()) + 79);
    }
    LoopbackListener listener;
    RecordingUi ui;
};

// Layout as checked: magic "VRX " at 0, total length 1104 at 4, byte 8 the packet kind (1 here, 2
// for dumps), 1 at 9, the event code at 10, the converted id from 14, the text from 79, and zeros
// after it.
TEST(ReportPacket, Layout) {
    const auto p = BuildReportPacket(23, u"机器-7", u"Disk scan error: 3 / 9");
    ASSERT_EQ(p.size(), 1104u);
    const ByteView v(p.data(), p.size());
    EXPECT_TRUE(v.Equals(0, "VRX ", 4));
    EXPECT_EQ(v.U32(4), 1104u);
    EXPECT_EQ(v.U8(8), 1);
    EXPECT_EQ(v.U8(9), 1);
    EXPECT_EQ(v.U32(10), 23u);
    EXPECT_TRUE(v.Equals(14, "\xBB\xFA\xC6\xF7-7\0", 7));  // GBK
    EXPECT_TRUE(v.Equals(79, "Disk scan error: 3 / 9\0", 23));
    for (size_t i = 79 + 23; i < 1104; ++i) ASSERT_EQ(p[i], 0) << i;
}

// Text gets at most 1024 bytes from 79 and the id at most 64 from 14, and no character is split:
// after one 'a', two-byte characters fit 1 + 2 × 511 = 1023 bytes and one more would make 1025.
TEST(ReportPacket, LongTextsAreCutWithoutSplittingACharacter) {
    auto p = BuildReportPacket(0, u"id", WString(1200, u'a'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[79])), std::string(1024, 'a'));
    EXPECT_EQ(p[79 + 1024], 0);

    p = BuildReportPacket(0, u"id", u"a" + WString(600, u'文'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[79])).size(), 1023u);

    // 14 + 64 = 78, so byte 78 is the cut id's terminator.
    p = BuildReportPacket(0, WString(100, u'x'), u"");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[14])), std::string(64, 'x'));
    EXPECT_EQ(p[78], 0);
}

// The dump packet is the 74-byte header plus the payload (74 + 3 = 77), with the payload starting
// at byte 74. The name field runs from 10 to 74, so 64 bytes hold at most 63 characters and a NUL.
TEST(ReportPacket, DumpPacketAndUploadName) {
    const uint8_t dump[3] = {1, 2, 3};
    const auto p = BuildDumpPacket("3349_20260102_030405.dmp", u"abc", dump, 3);
    ASSERT_EQ(p.size(), 77u);
    const ByteView v(p.data(), p.size());
    EXPECT_TRUE(v.Equals(0, "VRX ", 4));
    EXPECT_EQ(v.U32(4), 77u);
    EXPECT_EQ(v.U8(8), 2);
    EXPECT_EQ(v.U8(9), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[10])), "3349_20260102_030405_abc.dmp");
    EXPECT_EQ(p[74], 1);
    EXPECT_EQ(p[76], 3);

    // Only the part before the first dot is kept, and an empty id adds no underscore.
    EXPECT_EQ(DumpUploadName("x.y.dmp", u""), "x.dmp");
    // With an 80-character id the name is cut to 63 characters and still ends in ".dmp".
    const std::string cut = DumpUploadName("3349_20260102_030405.dmp", WString(80, u'z'));
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".dmp");
}

// With consent every listed packet of at least 9 bytes passes. Without it, kind-1 reports pass
// only for codes 0, 1, 3, 18, 19, 20 and 25, and codes 2, 10, 12, 16 and 22 are held back. Kinds 0
// and 2 pass either way and kind 7 only with consent. A 3-byte packet never passes, and a 9-byte
// kind-1 packet, too short for its code at 10, passes only with consent.
TEST(ReportPacket, ConsentFilter) {
    auto report = [](uint32_t ev) { return BuildReportPacket(ev, u"id", u""); };
    // Built as event-0 reports, then retyped by overwriting the kind byte at 8.
    std::vector<uint8_t> kind0 = report(0), kind2 = report(0), kind7 = report(0);
    kind0[8] = 0;
    kind2[8] = 2;
    kind7[8] = 7;
    struct Case {
        std::vector<uint8_t> packet;
        size_t len;
        bool withConsent, without;
    } cases[] = {
        {report(0), 1104, true, true},   {report(1), 1104, true, true},
        {report(3), 1104, true, true},   {report(18), 1104, true, true},
        {report(19), 1104, true, true},  {report(20), 1104, true, true},
        {report(25), 1104, true, true},  {report(2), 1104, true, false},
        {report(10), 1104, true, false}, {report(12), 1104, true, false},
        {report(16), 1104, true, false}, {report(22), 1104, true, false},
        {kind0, 1104, true, true},       {kind2, 1104, true, true},
        {kind7, 1104, true, false},      {report(0), 3, false, false},
        {report(0), 9, true, false},  // a kind-1 packet too short for its event code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PassesConsentFilter(c.packet.data(), c.len, true), c.withConsent)
            << int(c.packet[8]) << "/" << ByteView(c.packet.data(), c.len).U32(10);
        EXPECT_EQ(PassesConsentFilter(c.packet.data(), c.len, false), c.without)
            << int(c.packet[8]) << "/" << ByteView(c.packet.data(), c.len).U32(10);
    }
}

// Ten queued event-22 reports each arrive as a separate 1104-byte connection, in send order, and
// nothing follows.
TEST_F(ReportChannel, QueuedBurstArrivesInOrderOneConnectionEach) {
    for (int i = 0; i < 10; ++i) SendReport(22, "Scan minute: " + std::to_string(i));
    for (int i = 0; i < 10; ++i) {
        const auto got = listener.Accept(5000);
        ASSERT_TRUE(got.has_value()) << i;
        ASSERT_EQ(got->size(), 1104u);
        EXPECT_EQ(ByteView(got->data(), got->size()).U32(10), 22u);
        EXPECT_EQ(TextOf(*got), "Scan minute: " + std::to_string(i));
    }
    EXPECT_FALSE(listener.Accept(200).has_value());
    EXPECT_TRUE(ui.messages.empty());
}

// With consent off, event 10 is filtered out and event 19 goes out, so the single accept sees 19.
TEST_F(ReportChannel, WithoutConsentOnlyTheListedEventsGoOut) {
    kestrel::Run().ImproveConsent = 0;
    SendReport(10, "");
    SendReport(19, "Mem size: 1");
    const auto got = listener.Accept(5000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(ByteView(got->data(), got->size()).U32(10), 19u);
    EXPECT_FALSE(listener.Accept(200).has_value());
}

// An empty install id stops both queued and synchronous reports.
TEST_F(ReportChannel, EmptyInstallIdSendsNoReport) {
    kestrel::Run().InstallId.clear();
    SendReport(0, "start");
    SendReport(1, "", false);
    WaitReportQueueIdle(5000);
    EXPECT_FALSE(listener.Accept(200).has_value());
}

TEST_F(ReportChannel, SynchronousSendAndServerAddressRules) {
    SendReport(1, WString(), false);  // returns after the send
    const auto got = listener.Accept(1000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(ByteView(got->data(), got->size()).U32(10), 1u);

    // Unconfigured: nothing is sent and nothing is shown.
    SetReportServer("");
    SendReport(1, WString(), false);
    EXPECT_TRUE(ui.messages.empty());
    // Configured but not an IPv4 address: the message, and the packet is dropped.
    SetReportServer("report.example");
    SendReport(1, WString(), false);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], u"服务器IP地址不正确！");
    EXPECT_FALSE(listener.Accept(200).has_value());
}

TEST_F(ReportChannel, OldDumpsAreUploadedWhenSmallAndAlwaysDeleted) {
    const std::string dir = test::TempDir("old_dumps");
    // Content byte i is i % 251, so the expected value at any offset can be computed.
    auto write = [&](const std::string& name, size_t size) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(char(i % 251));
    };
    write("3349_20260101_000000.dmp", 300 * 1024);
    write("3349_20260102_000000.dmp", 10 * 1024);
    write("3349_20260103_000000.dmp", 0);
    write("notes.txt", 10);
    ::mkdir((dir + "/folder.dmp").c_str(), 0700);

    EXPECT_EQ(UploadOldDumps(dir), 1u);
    const auto got = listener.Accept(5000);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 74u + 10240u);
    const ByteView v(got->data(), got->size());
    EXPECT_EQ(v.U32(4), 74u + 10240u);
    EXPECT_EQ(v.U8(8), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data() + 10)),
              "3349_20260102_000000_test-id.dmp");
    // Payload byte 250 was written as 250 % 251 = 250, which checks the payload starts right after
    // the 74-byte header.
    EXPECT_EQ(v.U8(74 + 250), 250);
    EXPECT_FALSE(listener.Accept(200).has_value());

    struct stat st;
    EXPECT_NE(::stat((dir + "/3349_20260101_000000.dmp").c_str(), &st), 0);
    EXPECT_NE(::stat((dir + "/3349_20260102_000000.dmp").c_str(), &st), 0);
    EXPECT_NE(::stat((dir + "/3349_20260103_000000.dmp").c_str(), &st), 0);
    EXPECT_EQ(::stat((dir + "/notes.txt").c_str(), &st), 0);
    EXPECT_EQ(::stat((dir + "/folder.dmp").c_str(), &st), 0);
}

}  // namespace
}  // namespace kestrel
