// Renders the application's SVG icon to square PNG files for the hicolor icon theme, with the
// same SVG renderer the application draws its own icon with.
//
//   ovrendericon ICON.svg SIZE OUT.png
//
// Exit status 1 when the SVG cannot be read or the PNG cannot be written, 2 on bad arguments.

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // The icon has no text, so no application object is needed: it runs in the build, where no
    // display may be open.
    bool sizeOk = false;
    const int size = argc == 4 ? QString::fromLocal8Bit(argv[2]).toInt(&sizeOk) : 0;
    if (!sizeOk || size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: ovrendericon ICON.svg SIZE OUT.png\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "ovrendericon: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "ovrendericon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
