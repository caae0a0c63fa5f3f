#pragma once
// What an export creates and how it names it. Every name that comes from the
// image (a node name, a partition label) is made safe before anything is
// created: a name can never climb out of the folder it is written into, and
// nothing planted in the target (a symbolic link) is followed.
#include <cstdint>
#include <unordered_set>

#include "platform/wide_text.h"

namespace kestrel {

inline constexpr char16_t kExportRootName[] = u"Kestrel恢复的文件";
// The longest name (in UTF-8 bytes) Linux file systems take. Paths have no
// limit of ours: the system's own (ENAMETOOLONG) is reported per file.
constexpr size_t kExportNameMaxBytes = 255;
// What a file is called while it is being written, next to its final name.
inline constexpr char16_t kPartialSuffix[] = u".kestrel-partial";

// The folder everything goes into: "Kestrel恢复的文件" inside targetDir, or
// targetDir itself when its last component already is that name.
WString ExportRootDir(const WString& targetDir);
// dir + "/" + name, without a second separator when dir already ends in one.
WString JoinExportPath(const WString& dir, WStringView name);

// A name that stays one component and cannot drive a terminal: "/" becomes
// a random digit, control characters (C0 with NUL, DEL, C1) become "_", a
// lone surrogate becomes U+FFFD, an empty name, "." or ".." becomes eight
// random digits, and a name longer than 255 bytes is shortened keeping its
// extension.
WString SafeComponentName(WStringView name);
// Drops characters from the end of the stem (never part of a surrogate pair)
// until the name fits maxBytes of UTF-8; an extension of up to 16 characters
// is kept.
WString FitComponentName(WString name, size_t maxBytes = kExportNameMaxBytes);
// "name (n).ext" for a file (the number before the extension), "name (n)"
// for a folder; shortened to fit the name limit.
WString NumberedName(WStringView name, uint32_t n, bool isDirectory);
// The hidden name a file is written under until it is complete:
// ".name.kestrel-partial", with name shortened so that the whole fits.
WString PartialName(WStringView name);
// The repair after a failed creation: every character that is not a legal
// file-name character becomes a random digit (one digit for a character
// outside the BMP, not one per UTF-16 unit), and a name too long for the
// file system (255 bytes in UTF-8) is shortened, keeping its extension.
WString RepairComponentName(WStringView name);

// The names one folder of an export has handed out. The first entry of a name
// keeps it; a later sibling of the same name (a deleted file named like a live
// folder, short names that lost their first character) gets "name (2).ext",
// "name (3).ext"... Names are compared without ASCII case, as a FAT or exFAT
// target compares them. Entries that were in the target before the export
// are left to the collision policy, except that a file never takes the name
// of an existing folder and a folder never that of an existing file.
class SiblingNames {
public:
    // The name to write the entry as in dir (safe names in, safe names out).
    WString Claim(const WString& dir, const WString& safeName, bool isDirectory);

private:
    static WString Key(WStringView name);
    std::unordered_set<WString> used_;
};

// Creates dir/name as a directory (an existing real directory is accepted,
// a symbolic link is not); on failure retries once with the repaired name.
// path receives the directory created. False when both attempts failed.
// err receives errno of the last failure.
bool CreateExportDirectory(const WString& dir, WStringView name, WString& path,
                           int* err = nullptr);

// True when something (a file, a directory, a link, even a dangling one)
// already has this path.
bool ExportPathExists(const WString& path);
// True when path is a real directory (a link to one is not).
bool ExportPathIsDirectory(const WString& path);

// Opens path as a new regular file for writing without following a link.
// With replace, an existing file or link of that name is removed first (the
// link's target is left alone); without it an existing entry makes the call
// fail. Returns the descriptor, or -1.
int CreateExportFileAt(const WString& path, bool replace);

}  // namespace kestrel
