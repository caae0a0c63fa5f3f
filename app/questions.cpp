/*
 * Turns a Question's data into the text the user reads, and settles Yes/No questions from a preset
 * or through the front end. Question::id() is the variant index, so the static checks below tie
 * the enum order to the QuestionArgs order at two ids; a mismatch there stops the build. Texts
 * with numbers are formatted as UTF-8 and converted to UTF-16.
 */
#include "app/questions.h"

#include <cstdio>
#include <type_traits>

#include "app/kestrel_app.h"
#include "app/text_utils.h"
#include "app/user_interaction.h"

namespace kestrel {
namespace {

static_assert(std::is_same_v<std::variant_alternative_t<size_t(QuestionId::kOverwriteFile),
                                                        QuestionArgs>,
                             ask::OverwriteFile>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(QuestionId::kBadReportServer),
                                                        QuestionArgs>,
                             ask::BadReportServer>);

// snprintf cuts output longer than 511 bytes; the result is then converted from UTF-8.
WString Format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return Utf16FromUtf8(buf);
}

// Added to a read-error message when the source hangs on a USB or removable bus.
constexpr char16_t kLooseConnectionAdvice[] =
    u"\n可能是电脑、读卡器、USB线、USB口等设备接触不良。建议您更换电脑、读卡器、USB线，并将"
    u"存储设备插在电脑机箱后面的USB口，再重新恢复您的数据！";

WString ScanReadErrorsText(const ask::ScanReadErrors& a) {
    // A failed block read is read again in parts, so only its unreadable
    // sectors are lost; part of a MB counts as a whole one.
    const uint64_t mb = (a.lostBytes + (uint64_t(1) << 20) - 1) >> 20;
    WString text =
        mb <= 2000
            ? Format("扫描数据时，发生了%u次读磁盘错误，至少%u(MB)数据读失败，可能影响您的恢复效果！",
                     a.failed, unsigned(mb))
            : Format("扫描数据时，发生了%u次读磁盘错误，至少%.2f(GB)"
                     "数据读失败，可能会严重影响您的恢复效果！",
                     a.failed, double(mb) / 1024.0);
    if (a.removable) text += kLooseConnectionAdvice;
    return text;
}

WString ExportReadErrorsText(const ask::ExportReadErrors& a) {
    WString text = Format("导出文件时，发生了%u次读磁盘错误，导致部分文件导出失败！", a.failed);
    if (a.usb) text += kLooseConnectionAdvice;
    return text;
}

}  // namespace

// Only an overwrite defaults to No, so an unanswered question never replaces an existing file.
bool DefaultAnswer(QuestionId id) { return id != QuestionId::kOverwriteFile; }

WString QuestionText(const Question& q) {
    switch (q.id()) {
        case QuestionId::kReuseSavedScan:
            return u"磁盘上保存有当前设备以前扫描的数据，是否复用？";
        case QuestionId::kSaveScan:
            return u"是否保存当前已扫描的数据？";
        case QuestionId::kOverwriteFile:
            // As<T> uses std::get, which throws std::bad_variant_access when the arguments are not
            // a T. Each case reads only the type of its own id.
            return q.As<ask::OverwriteFile>().path + u"，已经存在，是否覆盖？";
        case QuestionId::kLoadSavedScanFailed:
            return u"加载保存在磁盘上的数据失败！";
        case QuestionId::kSaveScanFailed:
            return u"保存扫描数据失败！";
        case QuestionId::kScanReadErrors:
            return ScanReadErrorsText(q.As<ask::ScanReadErrors>());
        case QuestionId::kExportReadErrors:
            return ExportReadErrorsText(q.As<ask::ExportReadErrors>());
        case QuestionId::kOutOfMemory:
            return u"分配内存失败: " + FormatByteSize(q.As<ask::OutOfMemory>().requestBytes);
        case QuestionId::kAlreadyRunning:
            return Format("已经有一个%s软件运行了!", kProductName);
        case QuestionId::kBadReportServer:
            return u"服务器IP地址不正确！";
    }
    // Reached only for a value outside the enumerators, which gives an empty text.
    return WString();
}

bool AnswerYesNo(PresetAnswer preset, const Question& q) {
    // A preset answers without asking the user: kYes gives true and kNo gives false.
    if (preset != PresetAnswer::kAsk) return preset == PresetAnswer::kYes;
    return UserInteraction().AskYesNo(q);
}

void Tell(const Question& q) { UserInteraction().ShowMessage(q); }

}  // namespace kestrel
