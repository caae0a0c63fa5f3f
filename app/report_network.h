#pragma once
// The report channel to the maker's report server: the consent filter, one
// TCP connection a packet, and the queue worker that sends queued packets in
// order. The engine reaches it only through the sink a front end installs
// (SetReportSink(&NetworkReportSink())); without that nothing is sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/reports.h"

namespace kestrel {

// The sink that sends packets to the report server: queued packets through
// the queue worker (started on the first one), others at once. Lives for the
// whole process.
IReportSink& NetworkReportSink();

// Whether a packet passes the consent filter.
bool PassesConsentFilter(const uint8_t* bytes, size_t len, bool consent);

// Copies the packet into a guarded block and hands it to the queue worker.
void QueuePacket(size_t len, const uint8_t* bytes);
// Sends one packet now (consent filter applied). reply may be null; at most
// 100 bytes are received into it. Returns true when the packet was sent.
bool SendPacket(const uint8_t* bytes, uint8_t* reply, size_t len, size_t* replyLen, uint16_t port);

// The server address is a deployment value ("ReportServer" in the registry
// store). Empty: nothing is sent and nothing shown. Tests set it directly.
void SetReportServer(const std::string& ipv4Text);
std::string ReportServer();
// The port queued packets go to (7000; tests use an ephemeral listener).
void SetReportPort(uint16_t port);

// Starts the queue worker once; later calls do nothing.
void StartReportQueueWorker();
// Waits until the queue is empty and the worker idle, at most timeoutMs;
// without a worker it only tells whether the queue is empty.
bool WaitReportQueueIdle(int timeoutMs);

}  // namespace kestrel
