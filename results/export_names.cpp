#include "results/export_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "app/text_utils.h"

namespace kestrel {
namespace {

// An extension longer than this is part of the name, not something to keep.
constexpr size_t kKeptExtensionChars = 16;
// A name replaced as a whole gets enough digits that two such siblings in one
// folder practically never meet (one or two digits would collide often).
constexpr size_t kWholeNameDigits = 8;

char16_t RandomDigitChar() {
    thread_local std::minstd_rand rng(
        uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ 0x9e3779b9u);
    return char16_t(u'0' + rng() % 10);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// C0 controls (NUL among them), DEL and the C1 controls: a terminal acts on
// them, and a name holding one cannot be typed.
bool IsControlChar(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

size_t Utf8Length(WStringView s) { return Utf8FromWide(s).size(); }

// The extension kept when a name is shortened or numbered: from the last dot
// on, when that dot is not the first character and the extension is short.
size_t ExtensionStart(WStringView name) {
    const size_t dot = name.rfind(u'.');
    if (dot == WString::npos || dot == 0 || name.size() - dot > kKeptExtensionChars)
        return name.size();
    return dot;
}

bool IsRealDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectoryNoFollow(const WString& path) {
    const std::string p = Utf8FromWide(path);
    if (::mkdir(p.c_str(), 0777) == 0) return true;
    return errno == EEXIST && IsRealDirectory(p);
}

}  // namespace

WString ExportRootDir(const WString& targetDir) {
    WString trimmed = targetDir;
    while (trimmed.size() > 1 && trimmed.back() == u'/') trimmed.pop_back();
    const size_t slash = trimmed.rfind(u'/');
    const WStringView last =
        slash == WString::npos ? WStringView(trimmed) : WStringView(trimmed).substr(slash + 1);
    if (last == kExportRootName) return trimmed;
    return JoinExportPath(trimmed, kExportRootName);
}

WString JoinExportPath(const WString& dir, WStringView name) {
    WString out = dir;
    if (!out.empty() && out.back() != u'/' && out.back() != u'\\') out += u'/';
    out += name;
    return out;
}

WString FitComponentName(WString name, size_t maxBytes) {
    if (Utf8Length(name) <= maxBytes) return name;
    const size_t extAt = ExtensionStart(name);
    WString ext = name.substr(extAt);
    name.resize(extAt);
    if (Utf8Length(ext) >= maxBytes) ext.clear();
    const size_t extBytes = Utf8Length(ext);
    // Cut by bytes in one pass: count each character's UTF-8 length.
    size_t keep = 0, bytes = 0;
    while (keep < name.size()) {
        const char16_t c = name[keep];
        const bool pair = IsHighSurrogate(c) && keep + 1 < name.size() &&
                          IsLowSurrogate(name[keep + 1]);
        const size_t units = pair ? 2 : 1;
        const size_t n = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + n + extBytes > maxBytes) break;
        bytes += n;
        keep += units;
    }
    name.resize(keep);
    if (name.empty()) name = WString(1, RandomDigitChar());
    return name + ext;
}

WString SafeComponentName(WStringView name) {
    if (name.empty() || name == u"." || name == u"..") {
        WString digits;
        for (size_t i = 0; i < kWholeNameDigits; ++i) digits += RandomDigitChar();
        return digits;
    }
    WString out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t& c = out[i];
        if (c == u'/') {
            c = RandomDigitChar();
        } else if (IsControlChar(c)) {
            c = u'_';
        } else if (IsHighSurrogate(c) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
            ++i;  // a character outside the BMP, kept whole
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = u'\uFFFD';
        }
    }
    return FitComponentName(std::move(out));
}

WString NumberedName(WStringView name, uint32_t n, bool isDirectory) {
    const size_t extAt = isDirectory ? name.size() : ExtensionStart(name);
    const WString number = Utf16FromUtf8(" (" + std::to_string(n) + ")");
    const WString ext(name.substr(extAt));
    const WString stem = FitComponentName(
        WString(name.substr(0, extAt)), kExportNameMaxBytes - Utf8Length(number + ext));
    return stem + number + ext;
}

WString PartialName(WStringView name) {
    const size_t extra = 1 + Utf8Length(kPartialSuffix);
    // Appended in place: u"." + WString trips a false -Wrestrict in GCC 12 at -O3.
    WString out(1, u'.');
    out += FitComponentName(WString(name), kExportNameMaxBytes - extra);
    out += kPartialSuffix;
    return out;
}

WString RepairComponentName(WStringView name) {
    const WString safe = SafeComponentName(name);
    WString out;
    out.reserve(safe.size());
    for (size_t i = 0; i < safe.size(); ++i) {
        const char16_t c = safe[i];
        if (IsHighSurrogate(c) && i + 1 < safe.size() && IsLowSurrogate(safe[i + 1])) {
            out += RandomDigitChar();
            ++i;
        } else {
            out += IsValidNameChar(c) ? c : RandomDigitChar();
        }
    }
    return FitComponentName(std::move(out));
}

WString SiblingNames::Key(WStringView name) {
    WString key(name);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return key;
}

WString SiblingNames::Claim(const WString& dir, const WString& safeName, bool isDirectory) {
    WString name = safeName;
    for (uint32_t n = 2;; ++n) {
        const WString path = JoinExportPath(dir, name);
        // A name this export already gave out, or an existing entry of the
        // other kind (which no policy may replace), takes the next number.
        const bool taken = used_.count(Key(name)) != 0 ||
                           (ExportPathExists(path) && ExportPathIsDirectory(path) != isDirectory);
        if (!taken) break;
        name = NumberedName(safeName, n, isDirectory);
    }
    used_.insert(Key(name));
    return name;
}

bool CreateExportDirectory(const WString& dir, WStringView name, WString& path, int* err) {
    const WString first = JoinExportPath(dir, SafeComponentName(name));
    if (MakeDirectoryNoFollow(first)) {
        path = first;
        return true;
    }
    if (err) *err = errno;
    const WString second = JoinExportPath(dir, RepairComponentName(name));
    if (second == first) return false;
    if (!MakeDirectoryNoFollow(second)) {
        if (err) *err = errno;
        return false;
    }
    path = second;
    return true;
}

bool ExportPathExists(const WString& path) {
    struct stat st;
    return ::lstat(Utf8FromWide(path).c_str(), &st) == 0;
}

bool ExportPathIsDirectory(const WString& path) { return IsRealDirectory(Utf8FromWide(path)); }

int CreateExportFileAt(const WString& path, bool replace) {
    const std::string p = Utf8FromWide(path);
    if (replace) {
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
    }
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace kestrel
