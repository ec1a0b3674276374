#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class OVFloat;

/// Prints, once a second on standard error, what each open float showed: frames handed to it,
/// paints of its canvas, and the median delay from a change of the source to its frame reaching
/// the main thread. For measurements (OVPANE_CAPTURE_STATS).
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
