/*
 * Gives each test one simulated display with two desktops, on top of the capture fixture. A test
 * takes a source from desktopSource or regionSource and passes it to open, which ties a root
 * layer, a capture and a desktop client together and starts the capture. The picture is then read
 * back through shownImage and shownAt. Opened floats stay in a shared list until TearDown empties
 * it, before the base fixture is torn down.
 */
#pragma once

// A simulated display with two desktops, and floats of them, for the desktop tests.
#include "capture/CaptureFixture.h"
#include "catalogue/DesktopSources.h"
#include "desktop/OVDesktopClient.h"
#include "desktop/OVDesktopProducer.h"

/// A picture of one colour.
inline QImage Filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Two desktops on one display; each test adds windows and floats.
class DesktopCaptureTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        second = scene().addDesktop(display);
        scene().setCurrentProcessID(4242);
    }
    void TearDown() override {
        floats.clear();
        settle();
        CaptureTest::TearDown();
    }

    ShareableWindow addWindowOn(SpaceID space, ProcessID pid, const QRectF& bounds, QColor colour) {
        ShareableWindow w = addWindow(pid, bounds, colour);
        // Replaces the window's set of desktops, so it is on this one alone.
        scene().editWindow(w.windowID, [&](SimWindow& sim) { sim.desktops = {space}; });
        return w;
    }
    std::shared_ptr<OVSource> desktopSource(SpaceID space) {
        for (const auto& source : OVDesktopSources({shareableDisplay()})) {
            if (source->space() == space) {
                return source;
            }
        }
        return nullptr;
    }
    /// A region of a desktop, `crop` in display-local points.
    std::shared_ptr<OVSource> regionSource(SpaceID space, QRectF crop) {
        // The space has to be one the display lists, since the display and size are read straight
        // from the source found here.
        auto source = desktopSource(space);
        auto region = std::make_shared<OVSource>();
        region->setKind(OVSourceKind::Region);
        region->setDisplay(source->display());
        region->setSpace(space);
        region->setSize(source->size());
        region->setCrop(crop);
        return region;
    }
    struct Float {
        std::shared_ptr<OVCapture> capture;
        std::shared_ptr<OVDesktopClient> client;
        QString status;
    };
    Float& open(std::shared_ptr<OVSource> source, QSizeF size = {400, 250}, long long fps = 30) {
        auto root = OVLayer::make();
        root->setFrame(QRectF(QPointF(0, 0), size));
        auto f = std::make_shared<Float>();
        f->capture = OVCapture::make(source, root);
        f->client = OVDesktopClient::attach(f->capture);
        // A plain pointer, because the Float owns the capture that holds this callback; a shared
        // pointer would keep the Float alive for good.
        Float* raw = f.get();
        f->capture->report = [raw](const QString& text) { raw->status = text; };
        f->capture->setFps(fps);
        f->capture->start();
        floats.push_back(f);
        return *f;
    }
    void close(Float& f) {
        f.capture->stop();
        settle();
    }
    static QImage shownImage(const Float& f) {
        auto contents = f.client->desktopFrame()->contents();
        return contents ? contents->surface : QImage();
    }
    /// The colour the float's picture shows at a point of the display (display-local points).
    static QColor shownAt(const Float& f, QPointF point) {
        const QImage image = shownImage(f);
        auto producer = f.client->producer();
        const QRectF viewport = producer->lastViewport();
        // Example: with a viewport from x 100, 400 points wide, and an image 800 pixels wide, x
        // 150 gives (150 - 100) * 800 / 400 = pixel 100.
        const QPointF pixel((point.x() - viewport.x()) * image.width() / viewport.width(),
                            (point.y() - viewport.y()) * image.height() / viewport.height());
        return image.pixelColor(pixel.toPoint());
    }

    SpaceID second = 0;
    std::vector<std::shared_ptr<Float>> floats;
};
