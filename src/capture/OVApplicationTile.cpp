/*
 * Detaches a tile's capture before stopping it, so that callbacks during the stop find no current
 * capture.
 */
#include "capture/OVApplicationTile.h"

void OVApplicationTile::holdFrameAndStop() {
    std::shared_ptr<OVCapture> old = std::move(capture);
    capture.reset();
    if (old && showingCurrent) {
        heldCapture = old;
    }
    showingCurrent = false;
    pendingLayer.reset();
    firstFrameDeadline = 0;
    if (old) {
        old->stop();
    }
}
