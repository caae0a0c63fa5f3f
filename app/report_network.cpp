/*
 * Carries report packets to the configured server. A queued packet is copied into a guarded block
 * and appended to one process-wide queue. A single detached worker, started on first use, sends
 * each packet outside the lock and frees its block. Because the worker counts the packet it is
 * sending as in flight, WaitReportQueueIdle succeeds only when the queue is empty and no send is
 * running. Every send, queued or direct, goes through SendPacket, which drops packets the consent
 * filter rejects and sends nothing while no server is set.
 */
#include "app/report_network.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "app/guarded_memory.h"
#include "app/run_state.h"
#include "app/user_interaction.h"
#include "platform/bytes.h"
#include "platform/tcp_client.h"

namespace kestrel {
namespace {

struct QueueEntry {
    void* block;
    size_t len;
};

// Lives for the whole process and is never destroyed: the worker may still be
// waiting on it while static destructors run at exit.
struct ReportQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QueueEntry> entries;
    size_t inFlight = 0;
    bool workerStarted = false;
};

ReportQueue& Queue() {
    static ReportQueue* q = new ReportQueue;
    return *q;
}

std::mutex gServerLock;
// Allocated and never freed, so, like the queue, it outlives static destruction.
std::string* gServer = new std::string;
std::atomic<uint16_t> gPort{kReportPort};
void ReportQueueWorker() {
    ReportQueue& q = Queue();
    for (;;) {
        QueueEntry e;
        {
            std::unique_lock<std::mutex> lock(q.lock);
            q.wake.wait(lock, [&] { return !q.entries.empty(); });
            e = q.entries.front();
            q.entries.pop_front();
            // Counted while still under the lock: between the pop and the send the queue is empty,
            // and without this count a waiter could see the queue as idle too early.
            ++q.inFlight;
        }
        // Sent outside the lock, so threads that queue or wait are not held up by the network.
        if (e.len > 0)
            SendPacket(static_cast<const uint8_t*>(e.block), nullptr, e.len, nullptr, gPort.load());
        GuardedFree(e.block);
        {
            std::lock_guard<std::mutex> lock(q.lock);
            --q.inFlight;
            if (q.entries.empty() && q.inFlight == 0) q.idle.notify_all();
        }
    }
}

class NetworkSink final : public IReportSink {
public:
    // An unqueued packet is sent on the caller's thread, which blocks for the send. A queued one
    // is copied, so the caller's bytes may go away on return.
    void Deliver(const uint8_t* bytes, size_t len, bool queued) override {
        if (!queued) {
            SendPacket(bytes, nullptr, len, nullptr, gPort.load());
            return;
        }
        StartReportQueueWorker();
        QueuePacket(len, bytes);
    }
    bool WaitIdle(int timeoutMs) override { return WaitReportQueueIdle(timeoutMs); }
};

}  // namespace

IReportSink& NetworkReportSink() {
    static NetworkSink* sink = new NetworkSink;
    return *sink;
}

void SetReportServer(const std::string& ipv4Text) {
    std::lock_guard<std::mutex> lock(gServerLock);
    *gServer = ipv4Text;
}

std::string ReportServer() {
    std::lock_guard<std::mutex> lock(gServerLock);
    return *gServer;
}

void SetReportPort(uint16_t port) { gPort.store(port); }

// Without consent, only some packets pass, chosen by the byte at offset 8 and, when that byte is
// 1, by the 32-bit value at offset 10. For example, byte 1 with value 18 passes, but with value 4
// it does not. Packets of 3 bytes or fewer, and packets too short for a field that is read, never
// pass.
bool PassesConsentFilter(const uint8_t* bytes, size_t len, bool consent) {
    if (!bytes || len <= 3) return false;
    if (consent) return true;
    const ByteView v(bytes, len);
    if (!v.Has(8, 1)) return false;
    switch (v.U8(8)) {
        case 0:
        case 2:
            return true;
        case 1: {
            if (!v.Has(10, 4)) return false;
            switch (v.U32(10)) {
                case 0:
                case 1:
                case 3:
                case 18:
                case 19:
                case 20:
                case 25:
                    return true;
                default:
                    return false;
            }
        }
        default:
            return false;
    }
}

bool SendPacket(const uint8_t* bytes, uint8_t* reply, size_t len, size_t* replyLen, uint16_t port) {
    // Zeroed first so every failure leaves a reply length of 0.
    if (replyLen) *replyLen = 0;
    if (!PassesConsentFilter(bytes, len, Run().ImproveConsent.load() != 0)) return false;
    const std::string server = ReportServer();
    // An unconfigured build sends nothing and says nothing.
    if (server.empty()) return false;
    uint32_t addr;
    // Each send to an address that does not parse tells the user again.
    if (!ParseIpv4(server, addr)) {
        Tell(Question{ask::BadReportServer{}});
        return false;
    }
    TcpRequest req;
    req.address = server;
    req.port = port;
    req.data = bytes;
    req.size = len;
    req.reply = reply;
    // A caller that passes a reply buffer lets the reply fill up to 100 bytes of it.
    req.replyCap = reply ? 100 : 0;
    return TcpSend(req, replyLen);
}

void QueuePacket(size_t len, const uint8_t* bytes) {
    // This limit keeps len within the uint32_t size that GuardedAlloc takes; oversized and empty
    // packets are dropped silently.
    if (!bytes || len == 0 || len > UINT32_MAX - 16) return;
    void* block = GuardedAlloc(uint32_t(len), __LINE__);
    std::memcpy(block, bytes, len);
    ReportQueue& q = Queue();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.entries.push_back({block, len});
    }
    // Notified after the lock is released, so the woken worker does not block on it.
    q.wake.notify_one();
}

void StartReportQueueWorker() {
    ReportQueue& q = Queue();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        // Checked and set under the lock, so concurrent first callers start only one worker.
        if (q.workerStarted) return;
        q.workerStarted = true;
    }
    std::thread(ReportQueueWorker).detach();
}

bool WaitReportQueueIdle(int timeoutMs) {
    ReportQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.lock);
    // With no worker, nothing is sending and there is nothing to wait for; the answer is only
    // whether the queue is empty.
    if (!q.workerStarted) return q.entries.empty();
    // Returns false when the timeout passes first.
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return q.entries.empty() && q.inFlight == 0; });
}

}  // namespace kestrel
