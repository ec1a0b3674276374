#include "platform/wayland/ImagePool.h"

#include <gtest/gtest.h>

namespace {

TEST(ImagePool, aPictureIsReusedOnlyOnceNobodyElseHoldsIt) {
    ImagePool pool({4, 2}, 2);
    QImage first = pool.acquire();
    const uchar* firstBits = first.constBits();
    pool.recycle(first);
    QImage second = pool.acquire();  // `first` still holds the only kept picture
    EXPECT_NE(second.constBits(), firstBits);
    pool.recycle(second);
    first = QImage();  // let go: its memory comes back
    QImage third = pool.acquire();
    EXPECT_EQ(third.constBits(), firstBits);
    EXPECT_EQ(third.size(), QSize(4, 2));
    EXPECT_EQ(third.format(), QImage::Format_ARGB32_Premultiplied);
    // Writing into it leaves the picture someone else shows alone.
    const QImage shown = second;
    pool.recycle(third);
    third = pool.acquire();
    EXPECT_NE(third.constBits(), shown.constBits());
}

}  // namespace
