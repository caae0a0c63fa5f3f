// The preview service: the newest request is served, older ones and results
// a newer request made out of date are never delivered, Stop ends the job in
// flight and nothing arrives after it returns; thumbnails are made once per
// handle and kept within a byte budget.
#include "preview/preview_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "preview/thumbnail_cache.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;

constexpr TreeRow kRow = 4;
// The fake processor holds node kGateId until the test opens the gate or the
// job is stopped, and drops node kDroppedId as an invisible node would be.
constexpr uint32_t kGateId = 1;
constexpr uint32_t kDroppedId = 99;

class PreviewServiceTest : public ::testing::Test {
protected:
    std::optional<PreviewResult> Process(const PreviewRequest& request) {
        std::unique_lock<std::mutex> hold(mutex_);
        processed_.push_back(request.nodeId);
        changed_.notify_all();
        if (request.nodeId == kGateId) {
            // Polls the token as a reader does between its steps.
            while (!gateOpen_ && !request.stop.StopRequested()) changed_.wait_for(hold, 1ms);
            sawStop_ = sawStop_ || request.stop.StopRequested();
        }
        if (request.nodeId == kDroppedId) return std::nullopt;
        PreviewResult r;
        r.data = {uint8_t(request.nodeId)};
        return r;  // even when stopped: the service must not deliver it
    }
    void Deliver(NodeHandle handle, std::unique_ptr<PreviewResult> result) {
        std::lock_guard<std::mutex> hold(mutex_);
        EXPECT_EQ(handle.row, kRow);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->data.size(), 1u);
        EXPECT_EQ(result->data[0], uint8_t(handle.id));
        delivered_.push_back(handle.id);
        changed_.notify_all();
    }
    template <typename Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, 5s, pred);
    }
    void OpenGate() {
        std::lock_guard<std::mutex> hold(mutex_);
        gateOpen_ = true;
        changed_.notify_all();
    }
    std::vector<uint32_t> Delivered() {
        std::lock_guard<std::mutex> hold(mutex_);
        return delivered_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> processed_;
    std::vector<uint32_t> delivered_;
    bool gateOpen_ = false;
    bool sawStop_ = false;
    ResultSet rs_;
    // Last, so that its thread ends before the members it calls into go.
    PreviewService service_{
        rs_, [this](NodeHandle h, std::unique_ptr<PreviewResult> r) { Deliver(h, std::move(r)); },
        [this](const PreviewRequest& r) { return Process(r); }};
};

TEST_F(PreviewServiceTest, NewestRequestSupersedesOlderOnesAndTheJobInFlight) {
    // While node 1 is read the user moves on; only the last node is read
    // after it, and node 1's result is never delivered.
    const struct {
        std::vector<uint32_t> then;
        uint32_t served;
    } cases[] = {{{2, 3, 4}, 4}, {{2, 3, 2}, 2}, {{kGateId}, kGateId}};
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            processed_.clear();
            delivered_.clear();
            gateOpen_ = false;
            sawStop_ = false;
        }
        ASSERT_TRUE(service_.Start());
        EXPECT_FALSE(service_.Start());
        service_.Request(NodeHandle{kRow, kGateId});
        ASSERT_TRUE(WaitFor([&] { return processed_.size() == 1; }));
        for (uint32_t id : c.then) service_.Request(NodeHandle{kRow, id});
        // The first job was stopped by the newer requests, before the gate
        // opens; a second read of the same node runs to its end.
        OpenGate();
        ASSERT_TRUE(WaitFor([&] { return delivered_.size() == 1; }));
        service_.Stop();
        EXPECT_EQ(processed_, (std::vector<uint32_t>{kGateId, c.served}));
        EXPECT_EQ(delivered_, (std::vector<uint32_t>{c.served}));
        EXPECT_TRUE(sawStop_);
    }
}

TEST_F(PreviewServiceTest, StopEndsTheJobInFlightAndNothingArrivesAfterIt) {
    for (int round = 0; round < 2; ++round) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            processed_.clear();
            delivered_.clear();
            sawStop_ = false;
        }
        ASSERT_TRUE(service_.Start());
        service_.Request(NodeHandle{kRow, kDroppedId});
        service_.Request(NodeHandle{kRow, 7});
        ASSERT_TRUE(WaitFor([&] { return delivered_ == std::vector<uint32_t>{7}; }));
        service_.Request(NodeHandle{kRow, kGateId});
        ASSERT_TRUE(WaitFor([&] { return !processed_.empty() && processed_.back() == kGateId; }));
        service_.Stop();  // returns only once the gated job gave up
        EXPECT_FALSE(service_.Running());
        EXPECT_TRUE(sawStop_);
        service_.Request(NodeHandle{kRow, 8});  // ignored while stopped
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(Delivered(), (std::vector<uint32_t>{7}));
    }
}

class CountingProducer : public IThumbnailProducer {
public:
    explicit CountingProducer(int& calls) : calls_(calls) {}
    bool Produce(ResultSet&, NodeHandle handle, StopToken, Thumbnail& out) override {
        ++calls_;
        if (handle.id == 3) return false;  // not a picture
        out.width = out.height = 2;
        out.pixels.assign(4, handle.id);
        return true;
    }

private:
    int& calls_;
};

TEST_F(PreviewServiceTest, AThumbnailIsMadeOncePerHandleBeforeItsResultArrives) {
    ASSERT_TRUE(service_.Start());
    service_.Request(NodeHandle{kRow, 2});
    ASSERT_TRUE(WaitFor([&] { return delivered_.size() == 1; }));
    EXPECT_EQ(service_.Thumbnails().Count(), 0u);  // no producer by default
    service_.Stop();

    int calls = 0;
    service_.SetThumbnailProducer(std::make_unique<CountingProducer>(calls));
    ASSERT_TRUE(service_.Start());
    size_t expect = 1;
    for (uint32_t id : {2u, 3u, 2u}) {
        service_.Request(NodeHandle{kRow, id});
        ASSERT_TRUE(WaitFor([&] { return delivered_.size() == expect + 1; }));
        ++expect;
    }
    service_.Stop();
    EXPECT_EQ(calls, 2);  // node 2 came from the cache the second time
    const auto thumb = service_.Thumbnails().Find(NodeHandle{kRow, 2});
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->pixels[0], 2u);
    EXPECT_EQ(service_.Thumbnails().Find(NodeHandle{kRow, 3}), nullptr);
}

NodeHandle H(uint32_t id) { return NodeHandle{kRow, id}; }

std::shared_ptr<const Thumbnail> ThumbOfBytes(size_t bytes) {
    auto t = std::make_shared<Thumbnail>();
    t->pixels.resize(bytes / 4);
    return t;
}

TEST(ThumbnailCache, EvictsTheLeastRecentlyUsedToStayWithinItsBudget) {
    ThumbnailCache cache(1000);
    cache.Put(H(1), ThumbOfBytes(400));
    cache.Put(H(2), ThumbOfBytes(400));
    ASSERT_NE(cache.Find(H(1)), nullptr);  // 1 is now more recent than 2
    cache.Put(H(3), ThumbOfBytes(400));
    EXPECT_EQ(cache.Find(H(2)), nullptr);
    EXPECT_NE(cache.Find(H(1)), nullptr);
    EXPECT_NE(cache.Find(H(3)), nullptr);
    EXPECT_EQ(cache.Bytes(), 800u);

    cache.Put(H(4), ThumbOfBytes(1200));  // larger than the budget: not kept
    EXPECT_EQ(cache.Find(H(4)), nullptr);
    EXPECT_EQ(cache.Count(), 2u);

    // Replacing a thumbnail by a larger one counts only the new size and
    // evicts what no longer fits (3 was used last, so 1 goes).
    cache.Put(H(3), ThumbOfBytes(800));
    EXPECT_EQ(cache.Find(H(1)), nullptr);
    EXPECT_EQ(cache.Bytes(), 800u);
    EXPECT_EQ(cache.Count(), 1u);
    cache.Clear();
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_EQ(cache.Find(H(3)), nullptr);
}

}  // namespace
}  // namespace kestrel
