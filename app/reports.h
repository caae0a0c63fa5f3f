#pragma once
// Diagnostic report packets for the maker's report server. There is no log
// file: events travel as fixed 1104-byte packets ("VRX ", kind 1), crash
// dumps as variable packets (kind 2). Any thread may report; the packets go
// to the sink the front end installed, and nowhere without one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide_text.h"

namespace kestrel {

constexpr uint32_t kReportPacketSize = 1104;
constexpr uint32_t kDumpPacketHeader = 74;
constexpr uint16_t kReportPort = 7000;
constexpr uint32_t kBuildNumber = 3349;
constexpr const char* kProductAbbrev = "Vexor";
constexpr const char* kProductVersion = "5.3.6";

enum ReportEvent : uint32_t {
    kEvStartup = 0,
    kEvExit = 1,
    kEvExportConfirmed = 2,
    kEvExportFinished = 3,
    kEvSupportButton = 10,
    kEvDeviceChosen = 12,
    kEvMemBegin = 16,
    kEvMemEnd = 17,
    kEvMemOper = 18,
    kEvMemFailure = 19,
    kEvMemBig = 20,
    kEvScanMinutes = 22,
    kEvScanReadErrors = 23,
    kEvExportReadErrors = 24,
};

// Queues (queued) or sends at once a report through the installed sink;
// does nothing without a sink or while InstallId is empty. Texts are
// converted to the ANSI code page (GBK) and cut at 1024 bytes.
void SendReport(uint32_t event, const WString& text, bool queued = true);
void SendReport(uint32_t event, const std::string& utf8Text, bool queued = true);
void SendReport(uint32_t event, const char* utf8Text, bool queued = true);

// The 1104-byte packet of one report.
std::vector<uint8_t> BuildReportPacket(uint32_t event, const WString& installId,
                                       const WString& text);
// The crash-dump packet: 74-byte header with the upload name, then the dump.
std::vector<uint8_t> BuildDumpPacket(const std::string& dumpFileName, const WString& installId,
                                     const uint8_t* dump, size_t dumpSize);
// The name a dump is uploaded under: file name up to its first '.', "_" and
// InstallId when that is not empty, ".dmp"; cut to fit 63 bytes plus NUL.
std::string DumpUploadName(const std::string& dumpFileName, const WString& installId);

// Where finished packets go. A front end that wants reports sent installs
// a sink (the report server's is NetworkReportSink, app/report_network.h);
// without one the engine builds no packet and nothing leaves the process.
class IReportSink {
public:
    virtual ~IReportSink() = default;
    // A report or crash-dump packet; any thread. queued: hand it on and
    // return at once; otherwise deliver it before returning (the exit report).
    virtual void Deliver(const uint8_t* bytes, size_t len, bool queued) = 0;
    // Waits at most timeoutMs until what was handed on has gone out.
    virtual bool WaitIdle(int timeoutMs) = 0;
};
// Installs the sink (not owned; it must outlive every report). nullptr: none.
void SetReportSink(IReportSink* sink);
// Waits at most timeoutMs for the installed sink to go idle; true without one.
bool FlushReports(int timeoutMs);

// Uploads every "*.dmp" file of folder (trailing '/' optional) smaller than
// 256 KiB through the sink, queued, and deletes every one. Returns the number
// queued. Without a sink it does nothing: the dumps stay for a later run.
uint32_t UploadOldDumps(const std::string& folder);

// Observes every SendReport call (before the InstallId test); for tests.
using ReportTap = void (*)(uint32_t event, const WString& text);
void SetReportTap(ReportTap tap);

}  // namespace kestrel
