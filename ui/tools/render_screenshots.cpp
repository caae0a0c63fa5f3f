// Renders the program's pages and dialogs to PNG files, offscreen, with the
// program's fonts: render_screenshots OUTDIR. The scale comes from
// QT_SCALE_FACTOR (2 gives the HiDPI pictures).
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "app/progress.h"
#include "scan/scan_timing.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dlg.h"
#include "ui/pages/kestrel_dlg.h"
#include "ui/pages/main_menu_dlg.h"
#include "ui/skin/skin_button.h"
#include "ui/shell/desktop_app.h"

using namespace kestrel::ui;

namespace {

// Failed saves are counted rather than fatal; the total decides main's exit code.
QString gOut;
int gFailures = 0;

// Pending events are processed first so layout and painting settle before the grab.
void Save(QWidget* w, const QString& name) {
    QApplication::processEvents();
    const QPixmap shot = w->grab();
    const QString path = gOut + QLatin1Char('/') + name + QStringLiteral(".png");
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++gFailures;
        return;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
}

// Copies at most N - 1 characters and always terminates; with N = 4, "NTFS" is stored as "NTF",
// and an empty text gives an empty field.
template <size_t N>
void Copy(char16_t (&field)[N], const char16_t* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) field[i] = text[i];
    field[i] = 0;
}

// Builds five snapshots, each with a phase and only that phase's fields filled. Each one is shown
// in a fresh dialog that shares the one status counter.
void ProgressShots() {
    std::atomic<int32_t> status{0};
    struct Shot {
        const char* name;
        kestrel::ProgressSnapshot snapshot;
    };
    std::vector<Shot> shots(5);
    shots[0].name = "progress_phase1";
    shots[0].snapshot.phase = kestrel::kPhaseFsRead;
    shots[0].snapshot.fs = {12873, 1045, 3391, 217};

    shots[1].name = "progress_phase2";
    auto& scan = shots[1].snapshot;
    scan.phase = kestrel::kPhaseDeepScan;
    scan.scan.totalSectors = 976773168ull;  // a 500 GB disk
    scan.scan.doneSectors = 412316860ull;
    scan.scan.signatureFiles = 48211;
    const uint32_t counters[8] = {3, 14, 6, 1, 182744, 9120, 20411, 388};
    std::copy(std::begin(counters), std::end(counters), scan.scan.structures);

    shots[2].name = "progress_phase3";
    auto& exp = shots[2].snapshot;
    exp.phase = kestrel::kPhaseExport;
    // The phase's block is zeroed first so fields not set below read as 0.
    exp.exp = {};
    exp.exp.totalFiles = 2408;
    exp.exp.doneFiles = 1311;
    // Shifting by 20 turns MiB counts into bytes, 9876 MiB here.
    exp.exp.totalBytes = 9876ull << 20;
    exp.exp.doneBytes = 5120ull << 20;
    exp.exp.fileSize = 734ull << 20;
    exp.exp.fileDone = 212ull << 20;
    Copy(exp.exp.fileName, u"/media/备份/Kestrel恢复的文件/数据盘(NTFS)/照片/2024 春节/IMG_0412.JPG");

    shots[3].name = "progress_phase5";
    auto& en = shots[3].snapshot;
    en.phase = kestrel::kPhaseEnumerate;
    en.enumerate = {};
    en.enumerate.volumesFound = 4;
    Copy(en.enumerate.fsName, u"NTFS");
    Copy(en.enumerate.label, u"数据盘");
    Copy(en.enumerate.place, u"/media/user/数据盘");

    shots[4].name = "progress_phase6";
    auto& re = shots[4].snapshot;
    re.phase = kestrel::kPhaseReadError;
    re.readError = {};
    re.readError.lba = 312456704ull;
    re.readError.sectors = 16384;
    Copy(re.readError.device, u"/dev/sdb");

    // Each dialog is shown before the snapshot is applied and grabbed, then hidden before the next
    // is built.
    for (Shot& s : shots) {
        CProgressDlg dlg(status);
        dlg.show();
        // A scan that has run for 1 h 12 min 5 s, from nothing.
        dlg.SetScanStart(kestrel::ScanClockSeconds() - 4325, 0);
        dlg.ShowSnapshot(s.snapshot);
        Save(&dlg, QString::fromLatin1(s.name));
        dlg.hide();
    }
}

}  // namespace

// The app icon and fonts are set up before any window exists, so every shot uses them.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(gOut);
    SetUpAppIcon(app);
    SetUpFonts(app);

    CKestrelDlg window;
    window.show();
    Save(&window, QStringLiteral("main_menu"));
    CMainMenuDlg* menu = window.mainMenu();
    // For each main-menu button, an Enter event at its centre brings up the hover image and the
    // whole window is grabbed. A Leave event then restores it before the next button.
    for (int id : CMainMenuDlg::kButtonIds) {
        kestrel::CSkinButton* b = menu->button(id);
        const QPointF inside(b->width() / 2.0, b->height() / 2.0);
        // QEnterEvent takes the position local to the button, relative to the window, and on the
        // screen.
        QEnterEvent enter(inside, b->mapTo(&window, inside), b->mapToGlobal(inside));
        QApplication::sendEvent(b, &enter);
        Save(&window, QStringLiteral("main_menu_hover_%1").arg(id));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }

    // The window menu as a right click on the caption opens it.
    window.ShowSystemMenu(window.mapToGlobal(QPoint(60, 20)));
    Save(window.SystemMenu(), QStringLiteral("window_menu"));
    window.SystemMenu()->hide();

    CAboutDlg about(QUrl(), &window);
    about.show();
    Save(&about, QStringLiteral("about"));
    about.hide();

    CMessageBoxDlg question(
        CKestrelDlg::tr("正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？"),
        {CMessageBoxDlg::tr("是"), CMessageBoxDlg::tr("否")}, 0, &window);
    question.show();
    Save(&question, QStringLiteral("question"));
    question.hide();

    ProgressShots();
    // Exits with 1 when any picture failed to save.
    return gFailures == 0 ? 0 : 1;
}
