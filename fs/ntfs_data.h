#pragma once
// Reading an NTFS file's data back, for preview and for export: resident data
// from inside its FILE record, non-resident data through its run list.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/progress.h"
#include "app/stop_token.h"
#include "fs/file_node.h"
#include "fs/read_error_policy.h"
#include "platform/bytes.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"
#include "storage/part_info.h"
#include "storage/sector_source.h"

namespace kestrel {

// The value of the unnamed $DATA attribute of a fixed-up record, or of the
// stream of that name, when it is resident and lies inside the record (an
// empty file has an empty value); absent otherwise.
std::optional<ByteView> ResidentDataOfRecord(ByteView record, WStringView stream = {});

// The location a node of a record split over two MFT runs keeps: its record
// number under a mark no sector number reaches.
constexpr uint64_t kMftRecordLocationMark = uint64_t(1) << 63;
constexpr uint64_t MftRecordLocation(uint32_t number) { return kMftRecordLocationMark | number; }

// Reads the record at node.locationLba and copies its resident value. Only
// for nodes of at most 1024 bytes; the value length, not node.size, decides
// how many bytes arrive. A record whose two sectors lie in two MFT runs has
// no one location: its node keeps MftRecordLocation(number) instead, and the
// record is found by its number through the MFT.
bool ReadResidentData(SectorSource& src, const PartInfo& part, const FileNode& node,
                      std::vector<uint8_t>& out);

// The first maxBytes bytes of the file into buffer (preview). bytesRead, when
// given, receives how many bytes were delivered. For non-resident files true
// once the run list resolved, even when a read failed or stop was requested
// part way (the bytes before that are kept).
bool ReadNtfsFileData(PartInfo& part, const FileNode& node, StopToken stop, uint32_t maxBytes,
                      uint8_t* buffer, uint32_t* bytesRead = nullptr);
bool ReadNtfsFileDataFrom(SectorSource& src, PartInfo& part, const FileNode& node, StopToken stop,
                          uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesRead = nullptr);

// Writes the whole file to out, following the read-error policy, and sets its
// times from the node. False when the file failed (read or write error under
// a non-recovering policy, or a stop request); with kClearFile the output is
// then cut to 0 bytes.
bool ExportNtfsFile(OutputFile& out, PartInfo& part, StopToken stop, const FileNode& node,
                    ProgressSnapshot& progress, ReadErrorPolicy policy);
bool ExportNtfsFileFrom(SectorSource& src, OutputFile& out, PartInfo& part, StopToken stop,
                        const FileNode& node, ProgressSnapshot& progress, ReadErrorPolicy policy);

}  // namespace kestrel
