#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class OVFloat;

/// Prints, once a second on standard error, what each open float showed: frames shown, paints of
/// its canvas, and the median delay from a change of the source to its frame being shown (handed
/// to the picture on the main thread, or the request that has the X server draw it). For
/// measurements (OVPANE_CAPTURE_STATS).
class FloatStatistics : public QObject {
  public:
    /// Starts the one-second report.
    FloatStatistics();
    /// Follows a newly opened float.
    void watch(const std::shared_ptr<OVFloat>& floating);

  private:
    struct Watched {
        std::weak_ptr<OVFloat> floating;
        std::shared_ptr<std::vector<double>> delays;  ///< seconds, since the last report
        int number = 0;                               ///< 0-based, in the order opened
    };
    void report();

    QTimer _timer;
    std::vector<Watched> _watched;
    int _opened = 0;
};
