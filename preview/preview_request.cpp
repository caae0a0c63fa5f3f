#include "preview/preview_request.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/read_counters.h"
#include "fs/file_node.h"
#include "preview/extractors.h"
#include "preview/hex_view.h"
#include "preview/read_file_prefix.h"
#include "preview/text_test.h"
#include "results/result_model.h"

namespace kestrel {
namespace {

// The placeholder bytes of the hex pane for an empty file and for a folder.
constexpr size_t kPlaceholderBytes = 16;

// What a request reads, taken in one read under the set's read lock: a copy
// of the node (its name and run list with it, since a rename or a growing
// table may free them once the lock is let go), the name of its parent for
// a folder's message, and its partition pinned for the read through its
// reader, so that a clear of the set waits for that read.
struct ResolvedNode {
    NodeData data;
    WString parentName;  // empty below the root or when the parent is missing
    PinnedPartition partition;
};

// A classification row names an entry that stands for a node of a
// partition; the node is read and its parent looked up there. False when
// the node is absent, has no name, or is not visible.
bool Resolve(ResultSet& rs, TreeRow row, uint32_t id, ResolvedNode& out) {
    SharedReadLock hold(rs.shared);
    RowTarget target;
    if (!PublishedRowTarget(rs, row, id, target)) return false;
    const NodeTable& table = rs.tables[target.slot];
    const FileNode* node = SharedNode(table, target.nodeId);
    if (node == nullptr || node->name[0] == 0) return false;
    CopyNodeData(*node, target.slot, out.data);
    if (!IsNodeVisible(rs, out.data.Node())) return false;
    if (IsDirectory(out.data.Node()) && node->parentId != kRootNodeId) {
        if (const FileNode* parent = SharedNode(table, node->parentId)) out.parentName = parent->name;
    }
    out.partition = PinPartition(rs, target.slot);
    return out.partition.part != nullptr;
}

std::vector<uint8_t> Utf16LeBytes(WStringView text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

PreviewResult MessageResult(std::vector<uint8_t> data, WStringView message) {
    PreviewResult r;
    r.kind = kPreviewUtf16Text;
    r.data = std::move(data);
    r.text = Utf16LeBytes(message);
    return r;
}

WString Decimal(uint32_t value, const char* format) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return Utf16FromUtf8(buf);
}

// The browser numbers the classification trees 00..02 and the partitions
// from the found-files slot on 00, 01, ...
uint32_t BranchNumber(TreeRow row) {
    if (IsClassTreeRow(row)) return row & 0xFFFF;
    return row < kFoundFilesSlot ? row : row - kFoundFilesSlot;
}

WString FolderMessage(const FileNode& folder, const WString& parentName, TreeRow row) {
    WString text = u"您选择了'";
    if (folder.parentId == kRootNodeId) {
        text += Decimal(BranchNumber(row), "%02u");
        text += u"'分支下的'";
    } else {
        text += parentName;
        text += u"'目录下的'";
    }
    text += folder.name;
    text += u"'目录，此目录里有";
    text += Decimal(folder.listedCount, "%u");
    text += u"个文件。\r\n鼠标左键双击目录，进入目录内查看更多文件！";
    return text;
}

// Runs the extractor of the file's kind; on success the kind becomes the
// kind of the extracted text.
void ExtractDocumentText(PreviewResult& r, WStringView name) {
    const ByteView file(r.data.data(), r.data.size());
    std::optional<WString> wide;
    switch (r.kind) {
        case kPreviewWordText:
            wide = ExtractWordText(file);
            break;
        case kPreviewSheetText:
            wide = ExtractExcelText(file);
            break;
        case kPreviewOoxmlText:
            if (std::optional<std::string> utf8 = ExtractOoxmlText(file, name)) {
                r.kind = kPreviewUtf8Text;
                r.text.assign(utf8->begin(), utf8->end());
            }
            return;
        case kPreviewZipListing:
            wide = ListZipMembers(file);
            break;
        case kPreviewRarListing:
            wide = ListRarMembers(file);
            break;
        default:
            return;
    }
    if (wide) {
        r.kind = kPreviewUtf16Text;
        r.text = Utf16LeBytes(*wide);
    }
}

// A file read whole: its initial kind from the name decides what text goes
// with the bytes.
void AddTextOfWholeFile(PreviewResult& r, WStringView name) {
    r.kind = PreviewKindOfFileName(name);
    switch (r.kind) {
        case kPreviewPlainText:
            if (r.data.size() > 2 && r.data[0] == 0xFF && r.data[1] == 0xFE) {
                // A UTF-16 file: the text without its byte-order mark, whole
                // code units only.
                r.kind = kPreviewUtf16Text;
                r.text.assign(r.data.begin() + 2, r.data.begin() + 2 + (r.data.size() - 2) / 2 * 2);
            } else {
                r.text = r.data;
            }
            break;
        case kPreviewWordText:
        case kPreviewSheetText:
        case kPreviewOoxmlText:
        case kPreviewZipListing:
        case kPreviewRarListing:
            if (r.data.size() >= kPreviewExtractMinSize) ExtractDocumentText(r, name);
            break;
        case kPreviewHexOnly:
            if (LooksLikeAnsiText(ByteView(r.data.data(), r.data.size()))) {
                r.kind = kPreviewPlainText;
                r.text = r.data;
            } else {
                r.kind = kPreviewUtf16Text;
                r.text = Utf16LeBytes(u"本软件不支持当前文件的预览，请导出文件后查看文件内容!");
            }
            break;
        default:  // a picture: the data is the encoded image
            break;
    }
}

// A read cut short by the stop token did not fail: the request is dropped.
std::optional<PreviewResult> ReadFailedUnlessStopped(const PreviewRequest& request) {
    if (request.stop.StopRequested()) return std::nullopt;
    PreviewResult r;
    r.kind = kPreviewReadFailed;
    return r;
}

std::optional<PreviewResult> Process(const PreviewRequest& request) {
    if (request.results == nullptr || request.stop.StopRequested()) return std::nullopt;
    ResolvedNode found;
    if (!Resolve(*request.results, request.row, request.nodeId, found)) return std::nullopt;
    const FileNode& node = found.data.Node();
    PartInfo& part = *found.partition.part;
    const AllocationTables* tables = found.partition.tables.get();

    if (IsDirectory(node)) {
        return MessageResult(std::vector<uint8_t>(kPlaceholderBytes, 0),
                             FolderMessage(node, found.parentName, request.row));
    }
    if (node.size == 0)
        return MessageResult(std::vector<uint8_t>(kPlaceholderBytes, 0), u"空文件!");

    if (node.size > kPreviewWholeFileLimit) {
        std::vector<uint8_t> head(kHexViewLimit);
        if (!ReadFilePrefix(part, tables, node, uint32_t(head.size()), head.data(), request.stop))
            return ReadFailedUnlessStopped(request);
        return MessageResult(std::move(head),
                             u"抱歉，只能预览小于32MB的文件，超过32MB的文件请导出后查看!");
    }
    PreviewResult r;
    r.data.resize(size_t(node.size));
    if (!ReadFilePrefix(part, tables, node, uint32_t(r.data.size()), r.data.data(), request.stop))
        return ReadFailedUnlessStopped(request);
    // The bytes are in: a clear of the set need not wait for the extractors.
    found.partition = PinnedPartition();
    // The extractors may take long over a large document: the owner may have
    // moved on meanwhile.
    if (request.stop.StopRequested()) return std::nullopt;
    AddTextOfWholeFile(r, node.name);
    return r;
}

}  // namespace

std::optional<PreviewResult> ProcessPreviewRequest(const PreviewRequest& request) {
    // The preview's reads count into its own counters, apart from a scan's
    // or an export's running meanwhile.
    ReadCounters reads;
    reads.Start(kReadStatExport);
    const ScopedReadCounters counting(&reads);
    std::optional<PreviewResult> r = Process(request);
    if (r) {
        r->failedReads = reads.failures.load();
        r->lostSectors = reads.badSectors.load();
    }
    return r;
}

}  // namespace kestrel
