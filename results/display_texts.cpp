/*
 * Turns the read model's numeric records into the browser's texts. FormatText renders a printf
 * format into a 512-byte UTF-8 buffer and converts it to UTF-16, and the caption, cell, selection
 * and sort helpers are built on it and on the two label tables below. TreeRowCaption picks a
 * partition caption or a classification-tree caption by the row's classTree flag.
 */
#include "results/display_texts.h"

#include <cstdarg>
#include <cstdio>

#include "app/text_utils.h"
#include "results/result_model.h"
#include "storage/part_info.h"

namespace kestrel {

// Output longer than 511 bytes is cut by vsnprintf before the conversion.
WString FormatText(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return Utf16FromUtf8(buf);
}

namespace {

// 2^21 sectors is the divisor for the GB figures of a partition caption, and the division
// truncates: a size of 3×2^21+5 sectors shows 3.
constexpr uint64_t kGiBSectors = uint64_t(1) << 21;

// Each kind label carries its own trailing spaces. An unknown kind gives an empty string, so the
// label follows the number directly.
const char16_t* KindLabel(uint32_t kind) {
    switch (kind) {
        case kFsExfat:
            return u"EXFAT  ";
        case kFsFat16:
            return u"FAT16  ";
        case kFsFat32:
            return u"FAT32  ";
        case kFsNtfs:
            return u"NTFS  ";
        case kFsFatDirs:
            return u"FatDir  ";
        case kFsExfatDirs:
            return u"ExfatDir  ";
        default:
            return u"";
    }
}

// Any tree number other than 0 or 1 gets the modification-date name.
const char16_t* ClassTreeName(uint32_t tree) {
    switch (tree) {
        case 0:
            return u"按文件类型分类";
        case 1:
            return u"按文件创建时间分类";
        default:
            return u"按文件修改时间分类";
    }
}

}  // namespace

WString FileCountSuffix(uint32_t count) { return FormatText("     (%u个文件)", count); }

WString NameCellText(WStringView name, bool directory, uint32_t listedCount) {
    WString text(name);
    if (directory) text += FileCountSuffix(listedCount);
    return text;
}

WString ClassTreeCaption(uint32_t tree, uint32_t listedTotal) {
    return FormatText("%02u  ", tree) + ClassTreeName(tree) + FileCountSuffix(listedTotal);
}

WString TreeRowCaption(const TreeRowRecord& row) {
    if (row.classTree) return ClassTreeCaption(row.number, row.listedTotal);
    WString text = FormatText("%02u  ", row.number) + KindLabel(row.fsKind) + row.label +
                   FileCountSuffix(row.listedTotal);
    // Sizes of at most 2^21 sectors, and the unknown-size marker, get no GB figures.
    if (row.sizeSectors > kGiBSectors && row.sizeSectors < kUnknownSizeSectors) {
        text += FormatText("  %u(GB) %u(GB)", uint32_t(row.startLba / kGiBSectors),
                       uint32_t(row.sizeSectors / kGiBSectors));
    }
    return text;
}

WString TreeRowCaption(ResultModel& model, TreeRow row) {
    TreeRowRecord record;
    return model.Row(row, record) ? TreeRowCaption(record) : WString();
}

WString SizeCellText(bool directory, uint64_t size) {
    if (directory) return u"      ";
    if (size == 0) return u"      0 KB";
    if (size < 1024) return u"      1 KB";
    // Rounds up from a 500-byte remainder: 1523 bytes give 1 KB and 1524 give 2 KB.
    const uint64_t kib = size / 1024 + (size % 1024 >= 500 ? 1 : 0);
    return FormatText("%7d KB", int(kib));
}

WString TimeCellText(uint32_t packed) { return FormatPackedTime(packed); }

WString SelectionText(uint32_t files, uint64_t bytes) {
    // Each threshold is strict, so exactly 1 GiB falls to the MB form and shows 1024.00 MB.
    if (bytes > 0x40000000ull) {
        return FormatText("您选择了%d个文件，共%.2f GB数据", int(files), double(bytes >> 20) / 1024.0);
    }
    if (bytes > 0x100000ull) {
        return FormatText("您选择了%d个文件，共%.2f MB数据", int(files), double(bytes >> 10) / 1024.0);
    }
    if (bytes > 1024) {
        return FormatText("您选择了%d个文件，共%.2f KB数据", int(files), double(bytes) / 1024.0);
    }
    if (bytes > 0) return FormatText("您选择了%d个文件，共%d B数据", int(files), int(bytes));
    return u"请勾选您需要恢复的文件，然后点\"导出\"按钮。";
}

WString SortNoticeText(uint32_t rows) {
    // The count is truncated to units of 10,000: 125,000 rows show 12.
    return FormatText("排序文件共%u万个，可能需要几秒钟时间排序，请稍等！", rows / 10000);
}

WString SortDoneText() { return u"已完成排序！"; }

}  // namespace kestrel
