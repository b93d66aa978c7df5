// Build tool: writes the application icon for the hicolor icon theme,
// <out>/<n>x<n>/apps/<name>.png for each size given.
//     render_icons <out> <name> 16 24 32 ...

#include "applicationicon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

// Draws the requested sizes in turn and stops at the first failure, leaving the images already
// written in place. The exit status is 0 on success, 1 after a failed size and 2 for too few
// arguments.
int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icons <folder> <name> <size>...\n");
        return 2;
    }
    // Set before QGuiApplication is constructed, which reads it to choose the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        // Text that is not a whole number gives 0, which the check below refuses.
        const int size = QByteArray(argv[i]).toInt();
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QImage image = renderApplicationIcon(size);
        if (size <= 0 || image.isNull() || !QDir().mkpath(dir) ||
            !image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "render_icons: cannot write the %s px icon into %s\n", argv[i],
                         qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
