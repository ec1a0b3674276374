#pragma once

#include "capture/OVCapture.h"

#include <QImage>
#include <memory>

class OVDesktopProducer;

/// A float's side of a desktop capture: joins the producer of its desktop and display and shows
/// the part of each delivered image that the float's source covers.
class OVDesktopClient : public DesktopPath, public std::enable_shared_from_this<OVDesktopClient> {
  public:
    /// Makes the client of a desktop-mode capture and gives it to the capture.
    static std::shared_ptr<OVDesktopClient> attach(const std::shared_ptr<OVCapture>& capture);
    ~OVDesktopClient() override;

    void start() override;
    void stop() override;
    void settingsChanged() override;
    void layout() override;

    /// Puts an image composed over `viewport` (display-local points) on show.
    void displayDesktopImage(const QImage& image, const QRectF& viewport);
    /// Shows a status text on the float.
    void report(const QString& text) const;

    /// The source's area on its display (display-local points): the crop, else the whole size.
    QRectF area() const;
    /// The crop; empty for a whole desktop.
    QRectF crop() const;
    /// True for a region fixed on a desktop.
    bool isRegion() const;
    /// The frame rate.
    long long fps() const;
    /// True when the float wants its sources kept rendering.
    bool keepRendering() const;
    /// The width the float shows the picture at, in points.
    double shownWidth() const;
    /// Earliest time of the next delivery (clients slower than their producer).
    double nextDeliveryTime() const { return _nextDeliveryTime; }
    /// Sets the earliest time of the next delivery.
    void setNextDeliveryTime(double time) { _nextDeliveryTime = time; }
    /// The layer the desktop picture is shown in.
    const std::shared_ptr<OVLayer>& desktopFrame() const { return _desktopFrame; }
    /// The producer joined; none when not joined.
    const std::shared_ptr<OVDesktopProducer>& producer() const { return _desktopProducer; }
    /// How many images were put on show.
    unsigned long long shown() const { return _shown; }

  private:
    explicit OVDesktopClient(const std::shared_ptr<OVCapture>& capture);

    std::weak_ptr<OVCapture> _capture;
    std::shared_ptr<OVSource> _source;
    std::shared_ptr<OVLayer> _desktopFrame;
    std::shared_ptr<OVDesktopProducer> _desktopProducer;
    QRectF _deliveredViewport;
    double _nextDeliveryTime = 0;
    unsigned long long _shown = 0;
};
