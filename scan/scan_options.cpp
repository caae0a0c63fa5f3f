/*
 * Derives, keeps and validates the settings of a run's deep scans. RunScanOptions holds one stored
 * record. OptionsForScan seeds that record with DefaultScanOptions on its first call, and later
 * calls reuse its switches with the range reset to the scanned record. ApplyScanDialog checks the
 * dialog's priority texts and switches and, on success, writes the result through StoreOptions.
 */
#include "scan/scan_options.h"

#include <cstdio>
#include <string>

namespace kestrel {
namespace {

// Reads the leading decimal digits as "%llu" would; no digits give 0.
uint64_t ParseLeadingDecimal(const WString& text) {
    uint64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        uint64_t d = uint64_t(c - u'0');
        // Saturates: when another digit would overflow, UINT64_MAX is returned; "12ab" gives 12.
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

WString Ascii(const char* s) {
    WString w;
    for (; *s; ++s) w.push_back(char16_t(uint8_t(*s)));
    return w;
}

uint8_t* SwitchAt(ScanOptions& o, int i) {
    // The order matches the switch fields of ScanOptions and ScanDialogInput::checks; i must be 0
    // to 10.
    uint8_t* sw[11] = {&o.clusterAlign,       &o.showAllFiles,     &o.analyseFat,
                       &o.analyseNtfs,        &o.analyseExfat,     &o.analyseGpt,
                       &o.rereadAfterFailure, &o.preciseOffice,    &o.fixIllegalNames,
                       &o.removeDuplicates,   &o.showWhileScanning};
    return sw[i];
}

}  // namespace

StoredScanOptions& RunScanOptions() {
    static StoredScanOptions stored;
    return stored;
}

void StoreOptions(const ScanOptions& options) {
    StoredScanOptions& s = RunScanOptions();
    s.options = options;
    s.optionsSet = true;
    // Keeps the run copy of the re-read switch in step with the stored options.
    s.runReread = options.rereadAfterFailure;
}

ScanOptions DefaultScanOptions(const PartInfo& scanned, int32_t recoverMode) {
    ScanOptions o;
    o.scanStart = o.priorityStart = scanned.startLba;
    o.scanSize = scanned.sizeSectors;
    o.showAllFiles = 1;
    o.analyseFat = o.analyseNtfs = o.analyseExfat = o.analyseGpt = 1;
    o.preciseOffice = 1;
    o.showWhileScanning = 1;
    if (recoverMode == 1) {
        o.clusterAlign = 1;
        // The value 2 has bit 0 clear, so the switch reads as off, and it is at least 2, so the
        // dialog skips it.
        o.showAllFiles = 2;  // off and locked
    }
    return o;
}

ScanOptions OptionsForScan(const PartInfo& scanned, int32_t recoverMode, bool showDialog) {
    StoredScanOptions& stored = RunScanOptions();
    const uint64_t start = scanned.startLba;
    const uint64_t size = scanned.sizeSectors;
    ScanOptions o;
    // The first call stores the defaults whatever showDialog says, and clears the run re-read
    // copy.
    if (!stored.optionsSet) {
        o = DefaultScanOptions(scanned, recoverMode);
        stored.options = o;
        stored.optionsSet = true;
        stored.runReread = 0;
        return o;
    }
    o = stored.options;
    o.scanStart = start;
    o.scanSize = size;
    // The check uses differences so nothing overflows. Example: a record at 1000 with 500 sectors
    // and a priority range of 1200 plus 300 gives 200 <= 200 and fits; a priority size of 301 does
    // not fit, so the priority range is reset.
    const bool fits = o.priorityStart >= start && o.prioritySize <= size &&
                      o.priorityStart - start <= size - o.prioritySize;
    if (!fits) {
        o.priorityStart = start;
        o.prioritySize = 0;
    }
    if (!showDialog) StoreOptions(o);
    return o;
}

WString SectorFieldText(uint64_t sectors) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(sectors));
    return Ascii(buf);
}

WString GbLabelFor(const WString& fieldText) {
    if (fieldText.size() <= 3) return u"0(GB)";
    char buf[32];
    // The shift divides by 2^21, so a text of 4194304 gives 2(GB).
    std::snprintf(buf, sizeof buf, "%u(GB)", unsigned(ParseLeadingDecimal(fieldText) >> 21));
    return Ascii(buf);
}

bool IsValidPriorityText(const WString& text) {
    if (text.size() > 10) return false;
    // "4299999999" passes, while "4300000000" and "5000000000" fail.
    if (text.size() == 10) {
        if (text[0] > u'4') return false;
        if (text[0] == u'4' && text[1] > u'2') return false;
    }
    return true;
}

WString PriorityStartChangeMessage(const WString& text) {
    return IsValidPriorityText(text) ? WString() : WString(u"优先扫描范围输入不合法!");
}

WString PrioritySizeChangeMessage(const WString& text) {
    return IsValidPriorityText(text) ? WString() : WString(u"优先扫描地址输入不合法!");
}

WString ApplyScanDialog(const ScanOptions& shown, const ScanDialogInput& input,
                        ScanOptions& result) {
    if (!IsValidPriorityText(input.prioritySizeText)) return u"优先扫描地址不合法!";
    if (!IsValidPriorityText(input.priorityStartText)) return u"优先扫描范围不合法!";
    ScanOptions o = shown;
    // A size text of 3 characters or fewer leaves the shown priority range unchanged.
    if (input.prioritySizeText.size() > 3) {
        const uint64_t pStart = ParseLeadingDecimal(input.priorityStartText);
        const uint64_t pSize = ParseLeadingDecimal(input.prioritySizeText);
        // Written as differences: scanStart + scanSize may be near the top of u64.
        if (pStart < o.scanStart || pStart - o.scanStart > o.scanSize)
            return u"输入的优先扫描起始地址不合法！";
        // Example: a scan at 1000 with 500 sectors and a start of 1400 leaves 100 sectors, so a
        // size of 101 is rejected.
        if (pSize > o.scanSize - (pStart - o.scanStart)) return u"输入的优先扫描范围不合法！";
        o.priorityStart = pStart;
        o.prioritySize = pSize;
    }
    for (int i = 0; i < 11; ++i) {
        uint8_t* sw = SwitchAt(o, i);
        // A locked switch keeps its value, such as showAllFiles = 2 in mode 1.
        if (i < 8 && IsLocked(*sw)) continue;
        *sw = input.checks[i] ? 1 : 0;
    }
    StoreOptions(o);
    result = o;
    return WString();
}

}  // namespace kestrel
