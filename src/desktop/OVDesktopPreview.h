#pragma once

#include "core/OVSource.h"

#include <QImage>
#include <functional>
#include <memory>

class OVCapture;

/// A small still picture of a desktop for the gallery: joins the desktop's producer at one
/// frame a second, takes the first image, and hands it on scaled down (never up); none after
/// 5 s without an image. Main thread; only the scaling runs elsewhere.
class OVDesktopPreview : public std::enable_shared_from_this<OVDesktopPreview> {
  public:
    /// Makes a preview of a desktop source at most `size` points large.
    static std::shared_ptr<OVDesktopPreview> make(std::shared_ptr<OVSource> source,
                                                  const QSizeF& size);
    /// Stops the capture.
    ~OVDesktopPreview();

    /// Starts a request, cancelling any earlier one; an empty completion only cancels.
    void start(std::function<void(const QImage&)> completion);
    /// Delivers a result when it belongs to the current request.
    void finish(const QImage& image, unsigned long long generation);
    /// Drops the request and stops the capture.
    void cancel();
    /// The current generation: raised by every start and cancel.
    unsigned long long generation() const { return _generation; }

  private:
    OVDesktopPreview(std::shared_ptr<OVSource> source, const QSizeF& size);
    void firstImage(const QImage& image, unsigned long long generation);

    std::shared_ptr<OVSource> _source;
    QSizeF _size;
    std::shared_ptr<OVCapture> _capture;
    std::function<void(const QImage&)> _completion;
    unsigned long long _generation = 0;
};

/// The preview picture: `image` scaled to fit `size` (never enlarged), smoothly; null when
/// either has no area.
QImage ScaledDesktopPreview(const QImage& image, const QSizeF& size);
