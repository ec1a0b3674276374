// Drawing the layer tree: group opacity over a background, and zoomed pictures read in part.

#include "capture/OVLayer.h"

#include <gtest/gtest.h>
#include <QPainter>

namespace {

std::shared_ptr<const PixelBuffer> Solid(QSize size, QColor colour) {
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
    buffer->surface.fill(colour);
    return buffer;
}

QColor Painted(const OVLayer& root, QSize size, QPoint at) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root.paint(painter);
    painter.end();
    return QColor::fromRgba(image.pixel(at));
}

TEST(LayerPaint, aTranslucentGroupShowsItsPictureOnceAndItsBackgroundOnlyBesideIt) {
    // viewport (black, 60 %) > picture (no contents of its own) > track (red, left half)
    auto viewport = OVLayer::make();
    viewport->setFrame(QRectF(0, 0, 100, 50));
    viewport->setBackgroundColor(Qt::black);
    viewport->setOpacity(0.6);
    viewport->setMasksToBounds(true);
    auto picture = OVLayer::make();
    picture->setFrame(QRectF(0, 0, 100, 50));
    auto track = OVLayer::make();
    track->setFrame(QRectF(0, 0, 50, 50));
    track->setContents(Solid(QSize(8, 8), Qt::red));
    picture->addSublayer(track);
    viewport->addSublayer(picture);

    const QColor onPicture = Painted(*viewport, QSize(100, 50), QPoint(25, 25));
    EXPECT_NEAR(onPicture.alphaF(), 0.6, 0.01) << "not the background under it as well";
    EXPECT_EQ(onPicture.green(), 0);
    const QColor beside = Painted(*viewport, QSize(100, 50), QPoint(75, 25));
    EXPECT_NEAR(beside.alphaF(), 0.6, 0.01);
    EXPECT_EQ(beside.red(), 0);
}

TEST(LayerPaint, aZoomedPictureShowsTheRightPartInsideItsClip) {
    // A picture with a left red and right blue half, zoomed 4x around its centre in a clip.
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->surface = QImage(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    buffer->surface.fill(Qt::red);
    QPainter half(&buffer->surface);
    half.fillRect(20, 0, 20, 20, Qt::blue);
    half.end();
    auto clip = OVLayer::make();
    clip->setFrame(QRectF(0, 0, 40, 20));
    clip->setMasksToBounds(true);
    auto zoomed = OVLayer::make();
    zoomed->setFrame(QRectF(-60, -30, 160, 80));
    zoomed->setContents(buffer);
    clip->addSublayer(zoomed);
    EXPECT_EQ(Painted(*clip, QSize(40, 20), QPoint(5, 10)), QColor(Qt::red));
    EXPECT_EQ(Painted(*clip, QSize(40, 20), QPoint(35, 10)), QColor(Qt::blue));
}

TEST(LayerPaint, aPictureAtItsOwnSizeIsCopiedPixelForPixel) {
    // A fitted frame a fraction off the stream's whole pixels must not blur a one-pixel pattern.
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->surface = QImage(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            buffer->surface.setPixel(x, y, (x + y) % 2 ? 0xff000000 : 0xffffffff);
        }
    }
    auto layer = OVLayer::make();
    layer->setFrame(QRectF(0.22, 0, 39.56, 20));
    layer->setContents(buffer);
    QImage image(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    layer->paint(painter);
    painter.end();
    EXPECT_EQ(image, buffer->surface);
}

}  // namespace
