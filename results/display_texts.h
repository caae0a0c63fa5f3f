#pragma once
// Every text the file browser shows for results, made in one place from the
// typed values of the read model (results/result_model.h) and the set: the
// captions of partitions, views and folders, the cells of the file list, the
// selection line and the sort notices. The engine's records carry numbers
// only; these are made at the edge, when a row is drawn.
#include <cstdint>

#include "platform/wide_text.h"

namespace kestrel {

// printf into UTF-16: the one place texts of the browser and the export are made.
WString FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct TreeRowRecord;
class ResultModel;
using TreeRow = uint32_t;

// "     (%u个文件)": the count shown after a folder, partition or view name.
WString FileCountSuffix(uint32_t count);
// A file's name as it is, a folder's name followed by its listed-file count.
WString NameCellText(WStringView name, bool directory, uint32_t listedCount);

// A partition's: "%02u  " with the number, the kind ("NTFS  ", "FAT32  ",
// ...), the label, the file count and, above 1 GiB and for a known size,
// "  %u(GB) %u(GB)" with the start and the size in whole GiB; also the name
// of the partition's folder in an export. A classification tree's:
// ClassTreeCaption.
WString TreeRowCaption(const TreeRowRecord& row);
// The caption of a row as the model reads it now; empty when it names nothing.
WString TreeRowCaption(ResultModel& model, TreeRow row);
// "%02u  " with the tree number, the view's name and its file count.
WString ClassTreeCaption(uint32_t tree, uint32_t listedTotal);

// The size column: six spaces for a folder, "      0 KB" for an empty file,
// "      1 KB" below 1 KiB, otherwise "%7d KB" with the KiB rounded up from
// a remainder of 500 bytes.
WString SizeCellText(bool directory, uint64_t size);
// The time columns: the packed local time as the browser writes dates.
WString TimeCellText(uint32_t packed);

// The selection line below the views: "您选择了%d个文件，共%.2f GB数据" and its
// MB, KB and byte forms, or the hint to check files when nothing is checked.
WString SelectionText(uint32_t files, uint64_t bytes);
// Shown around sorting a list of more than 100,000 rows: the count in units
// of 10,000, and the line when it is done.
WString SortNoticeText(uint32_t rows);
WString SortDoneText();
constexpr uint32_t kSortNoticeRows = 100000;

}  // namespace kestrel
