#pragma once
// What the result benchmarks build their sets from: a small deterministic
// generator (the same set on every run) and random packed times.
#include <cstdint>

#include "app/packed_time.h"

namespace kestrel::bench {

struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed) {}
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// A time in one of `years` years from firstYear on, days 1..28.
inline uint32_t RandomTime(Lcg& r, int firstYear, int years) {
    CalendarTime t;
    t.year = firstYear + int(r.Below(uint32_t(years)));
    t.month = 1 + int(r.Below(12));
    t.day = 1 + int(r.Below(28));
    t.hour = int(r.Below(24));
    t.minute = int(r.Below(60));
    t.second = int(r.Below(60));
    return PackTime(t);
}

}  // namespace kestrel::bench
