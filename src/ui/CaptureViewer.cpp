/*
 * Joins a capture to a root layer and paints that layer in a plain window. Showing the window
 * starts the capture, resizing it lays the capture out again, and closing or destroying it stops
 * the capture. The layer's display handler and each status text schedule a repaint, which draws
 * the layer and then the status band over it.
 */
#include "ui/CaptureViewer.h"

#include "platform/Platform.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdio>

#include <algorithm>

QSize ViewerSize(const QSizeF& content) {
    if (content.isEmpty()) {
        return QSize(640, 400);
    }
    // The 1.0 keeps small pictures from being enlarged. A picture of 1280 x 720 gives a scale of
    // 0.5 and a window of 640 x 360. The minimum size below wins over the aspect: 100 x 50 becomes
    // 160 x 90.
    const double scale = std::min({640.0 / content.width(), 480.0 / content.height(), 1.0});
    return QSize(std::max(160, int(content.width() * scale)),
                 std::max(90, int(content.height() * scale)));
}

CaptureViewer::CaptureViewer(std::shared_ptr<OVSource> source, QWidget* parent)
    : QWidget(parent), _root(OVLayer::make()) {
    setWindowTitle(source->name());
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QRectF crop = source->crop();
    resize(ViewerSize(crop.isEmpty() ? source->size() : crop.size()));
    _root->setDisplayHandler([this] { update(); });
    // The source is moved away here, so its name, crop and size have to be read before this line.
    _capture = OVCapture::make(std::move(source), _root);
    _capture->report = [this](const QString& text) {
        _status = text;
        if (statusChanged) {
            statusChanged(text);
        }
        update();
    };
}

CaptureViewer::~CaptureViewer() {
    _capture->stop();
    // The handler captures `this`, and the layer is shared, so it must not keep the handler once
    // the window is gone.
    _root->setDisplayHandler(nullptr);
}

void CaptureViewer::reportStatistics() {
    _capture->frameShown = [this](double presentationTime) {
        _delays.push_back(CurrentPlatform().clock().uptime() - presentationTime);
    };
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        double median = 0;
        if (!_delays.empty()) {
            // Puts the middle value in its place without a full sort. For an even count it is the
            // upper of the two: 1, 2, 3 and 4 ms give 3.
            std::nth_element(_delays.begin(), _delays.begin() + _delays.size() / 2, _delays.end());
            median = _delays[_delays.size() / 2];
        }
        std::fprintf(stderr, "overpane: stats: frames=%zu painted=%d median_delay_ms=%.2f\n",
                     _delays.size(), _painted, median * 1000);
        std::fflush(stderr);
        _delays.clear();
        _painted = 0;
    });
    timer->start(1000);
}

void CaptureViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _capture->start();
}

void CaptureViewer::closeEvent(QCloseEvent* event) {
    _capture->stop();
    QWidget::closeEvent(event);
}

void CaptureViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _root->setFrame(QRectF(QPointF(0, 0), size()));
    _capture->layout();
}

void CaptureViewer::paintEvent(QPaintEvent*) {
    ++_painted;
    QPainter painter(this);
    // The widget is marked as painting all its pixels, so Qt does not clear it first and this fill
    // has to cover the whole area.
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    _root->paint(painter);
    if (!_status.isEmpty()) {
        const QRect band(0, height() - 28, width(), 28);
        painter.fillRect(band, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, _status);
    }
}
