// Where the window that the server draws a picture in lies in its float: the picture's frame in
// device pixels, its edges rounded so that neighbours meet.

#include "capture/OVTrack.h"

#include <gtest/gtest.h>

namespace {

TEST(PresentationGeometry, followsThePictureFrameInDevicePixels) {
    const QRectF whole(0, 0, 1, 1);
    struct Case {
        const char* what;
        QRectF frame;
        QRectF contents;
        double ratio;
        QRect expected;
    };
    const Case cases[] = {
        {"fitted", {0, 10, 400, 300}, whole, 1, {0, 10, 400, 300}},
        {"at scale 2", {0, 10, 400, 300}, whole, 2, {0, 20, 800, 600}},
        {"zoomed and panned past the top left",
         {-150.25, -75.5, 800, 600},
         whole,
         1,
         {-150, -76, 800, 601}},
        {"half of the source fills the frame",
         {0, 0, 200, 100},
         {0.5, 0, 0.5, 1},
         1,
         {-200, 0, 400, 100}},
        {"nothing to show", {0, 0, 0, 100}, whole, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresentationGeometry(c.frame, c.contents, c.ratio), c.expected) << c.what;
    }
}

}  // namespace
