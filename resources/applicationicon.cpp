#include "applicationicon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVector>

QImage renderApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer drawing(QStringLiteral(":/icons/tavella.svg"));
    if (!drawing.isValid())
        return QImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

QIcon applicationIcon()
{
    // Drawn once, as images: the application, the window and the dialogs all
    // ask, and images (unlike pixmaps) may outlive the application object.
    static const QVector<QImage> images = [] {
        QVector<QImage> sizes;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            sizes << renderApplicationIcon(size);
        return sizes;
    }();
    QIcon icon;
    for (const QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
