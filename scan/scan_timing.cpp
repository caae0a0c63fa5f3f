/*
 * Keeps the scan clock and turns its readings into the progress panel's texts. ScanTiming
 * subtracts finished pauses and any pause in progress from the time since Start.
 * FormatScanProgress takes that elapsed time and the sector counts and builds the elapsed,
 * remaining and speed strings. The read-error check decides whether a message is built at the end
 * of a scan.
 */
#include "scan/scan_timing.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "app/questions.h"

namespace kestrel {
namespace {

// Output longer than 511 bytes is cut off before the UTF-8 text is converted.
WString Format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return Utf16FromUtf8(buf);
}

}  // namespace

uint64_t ScanClockSeconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

void ScanTiming::Start(uint64_t now) {
    startSeconds = now;
    pausedSeconds = 0;
    pauseBegan = 0;
    paused = false;
}

void ScanTiming::BeginPause(uint64_t now) {
    // The exchange makes a second BeginPause a no-op, so the first pause start is kept.
    if (paused.exchange(true)) return;
    pauseBegan = now;
}

void ScanTiming::EndPause(uint64_t now) {
    if (!paused.exchange(false)) return;
    const uint64_t began = pauseBegan.load();
    if (now > began) pausedSeconds += now - began;
}

uint64_t ScanTiming::Elapsed(uint64_t now) const {
    // Example: start at 100, 20 s of earlier pauses and a pause since 190, read at 200. off is 130
    // and the result is 70.
    uint64_t off = startSeconds.load() + pausedSeconds.load();
    // A pause in progress does not count either.
    if (paused.load() && now > pauseBegan.load()) off += now - pauseBegan.load();
    return now > off ? now - off : 0;
}

ScanProgressTexts FormatScanProgress(uint64_t elapsed, uint64_t total, uint64_t done, uint64_t base,
                                     uint64_t& prevRemaining) {
    ScanProgressTexts t;
    if (elapsed == 0) return t;
    t.shown = true;
    const unsigned e = unsigned(elapsed);
    if (elapsed > 3600)
        t.elapsed = Format("已用时间: %u:%02u:%02u     ", e / 3600, e / 60 % 60, e % 60);
    else if (elapsed <= 60)
        t.elapsed = Format("已用时间: %02u     ", e);
    else
        t.elapsed = Format("已用时间: %02u:%02u     ", e / 60, e % 60);

    if (elapsed > 60 && done > base) {
        // The rate is sectors per second since the base, counted over the whole elapsed time;
        // below 1 no remaining time is shown.
        const uint64_t rate = (done - base) / elapsed;
        if (rate != 0) {
            uint64_t remaining = done >= total ? 0 : (total - done) / rate;
            const uint64_t P = prevRemaining;
            // A new estimate up to 10% above the last one shown keeps the old value, so the time
            // does not creep upward; falls and larger rises are shown. Example: after 100, a new
            // 105 shows 100 and a new 115 shows 115. With a previous value of 0, nothing is held.
            if (P < remaining && remaining < P * 110 / 100) remaining = P;
            prevRemaining = remaining;
            const unsigned r = unsigned(remaining);
            if (remaining >= 3600)
                t.remaining = Format("剩余时间: %u:%02u:%02u     ", r / 3600, r / 60 % 60, r % 60);
            else if (remaining >= 60)
                t.remaining = Format("剩余时间: %02u:%02u     ", r / 60, r % 60);
            else
                t.remaining = Format("剩余时间: %02u     ", r);
        }
    }
    // The shift by 11 divides by 2048 sectors per MB. Example: 20480000 sectors over 100 s give
    // 100 MB/s, and 100*60 >> 10 = 5 GB per minute is appended because it exceeds 2. Appending
    // needs at least 52 MB/s.
    const uint64_t speed = done > base ? ((done - base) >> 11) / elapsed : 0;
    t.speed = Format("速度: %u(MB)/秒", unsigned(speed));
    if ((speed * 60 >> 10) > 2) t.speed += Format("  %u(GB)/分钟", unsigned(speed * 60 >> 10));
    return t;
}

bool ReadErrorsWorthTelling(uint32_t failed, uint32_t total) {
    return failed > 10 && failed <= total;
}

bool ReadErrorMessage(uint32_t failed, uint32_t total, uint64_t lostBytes, bool removable,
                      WString& text) {
    // The text is left unchanged when no message is due.
    if (!ReadErrorsWorthTelling(failed, total)) return false;
    text = QuestionText(Question{ask::ScanReadErrors{failed, removable, lostBytes}});
    return true;
}

}  // namespace kestrel
