#pragma once

#include "capture/OVCapture.h"

#include <QString>
#include <memory>

/// One window of an application capture: its window capture, the layer it is shown in, and the
/// picture held while a new capture waits for its first frame. Plain state; the application
/// capture drives it.
struct OVApplicationTile {
    std::shared_ptr<OVSource> source;        ///< the tile's own Window source
    std::shared_ptr<OVCapture> capture;      ///< the running window capture; none when stopped
    std::shared_ptr<OVLayer> layer;          ///< the tile's layer in the canvas
    std::shared_ptr<OVCapture> heldCapture;  ///< a stopped capture whose picture stays on show
    std::shared_ptr<OVLayer> pendingLayer;   ///< where a restarted capture draws until it shows
    bool showingCurrent = false;             ///< the current capture has shown a frame
    bool wasOnScreen = false;                ///< the window was on screen at the last refresh
    unsigned long long failures = 0;         ///< failures since the last good frame
    double firstFrameDeadline = 0;           ///< media time a first frame must come by; 0: none
    double retryAt = 0;                      ///< earliest restart; 0: at once; infinity: never
    QString failureText;                     ///< text of the last failure

    /// Stops the capture, keeping its last picture on show when it had shown one.
    void holdFrameAndStop();
};
