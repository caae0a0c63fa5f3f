// Renders the application icon SVG to square PNGs: render_icon SVG OUTDIR SIZE...
// writes OUTDIR/SIZE/kestrel.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Exits with 2 for too few arguments or a non-positive size. It exits with 1 for an unreadable SVG
// or a failed save. It stops at the first failure, and PNGs already written stay.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SVG OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        // A non-numeric size converts to 0 and so ends the run with 2.
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0) return 2;
        // Starting fully transparent keeps areas the SVG leaves bare clear in the PNG.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a target rectangle the SVG is scaled to the painter's whole device, filling each
        // square.
        svg.render(&p);
        p.end();
        const QString dir = outDir + QLatin1Char('/') + QString::number(size);
        QDir().mkpath(dir);
        if (!image.save(dir + QStringLiteral("/kestrel.png"))) return 1;
    }
    return 0;
}
