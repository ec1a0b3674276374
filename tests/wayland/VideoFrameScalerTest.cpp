/*
 * Checks the scaler that turns a raw four-byte-per-pixel video frame into a premultiplied ARGB
 * image of whatever size the destination has. Each test lays out a frame in its own memory,
 * describes it through a view, scales it into a zeroed canvas and compares pixels. The scaler
 * answers with an empty optional on success and a value on refusal, so success is asserted before
 * pixels are read. Together the tests pin down colour order, alpha, row layout, averaging,
 * blending, cropping and the bounds checks.
 */
#include "platform/wayland/VideoFrameScaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

/// A picture in memory as a producer lays it out: `stride` bytes a row, `offset` before it.
struct Frame {
    // The view points into this vector, so it must not be resized after construction, and a copied
    // Frame would still view the memory of the one it was copied from.
    std::vector<std::uint8_t> bytes;
    VideoFrameView view;

    // Allocates exactly offset + stride * height bytes, the last row's padding included: 4x3 with
    // 16-byte rows gives 48. The crop stays at its default, which stands for the whole picture.
    Frame(QSize size, RawVideoFormat format, int stride, std::size_t offset = 0) {
        bytes.assign(offset + std::size_t(stride) * size.height(), 0xEE);  // padding marked
        view.memory = bytes.data();
        view.memorySize = bytes.size();
        view.offset = offset;
        view.stride = stride;
        view.size = size;
        view.format = format;
    }
    /// Writes one pixel given as its four bytes in memory order.
    void set(int x, int y, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        // For the 3x2 frame with 20-byte rows and offset 12, pixel (2, 1) starts at byte 12 + 20 +
        // 8 = 40.
        std::uint8_t* p = bytes.data() + view.offset + std::size_t(y) * view.stride + x * 4;
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
        p[3] = b3;
    }
    // Writes picture pixels only; padding and leading bytes keep their 0xEE mark.
    void fill(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        for (int y = 0; y < view.size.height(); ++y) {
            for (int x = 0; x < view.size.width(); ++x) {
                set(x, y, b0, b1, b2, b3);
            }
        }
    }
};

// Starts out fully transparent, so a pixel the scaler did not write reads as 0.
QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0u);
    return image;
}

struct FormatCase {
    RawVideoFormat format;
    std::uint8_t bytes[4];  // one pixel in memory order
    QRgb expected;          // premultiplied ARGB
};

TEST(ScaleVideoFrame, everyFormatLandsAsPremultipliedArgbWhatEverTheScale) {
    // The x formats ignore their fourth byte, here 0x00 and 0x7F, and come out opaque. Straight
    // alpha is multiplied in: 0xFF at alpha 0x80 becomes 0x80, and 0x80 becomes 128 * 128 / 255,
    // about 64 or 0x40. At alpha 0 white has to become all zeros.
    const FormatCase cases[] = {
        {RawVideoFormat::BGRx, {0x10, 0x20, 0x30, 0x00}, qRgba(0x30, 0x20, 0x10, 0xFF)},
        {RawVideoFormat::RGBx, {0x10, 0x20, 0x30, 0x7F}, qRgba(0x10, 0x20, 0x30, 0xFF)},
        {RawVideoFormat::BGRA, {0x40, 0x80, 0xFF, 0xFF}, qRgba(0xFF, 0x80, 0x40, 0xFF)},
        // Straight alpha half: each channel halved.
        {RawVideoFormat::BGRA, {0x00, 0x80, 0xFF, 0x80}, qRgba(0x80, 0x40, 0x00, 0x80)},
        {RawVideoFormat::RGBA, {0xFF, 0x00, 0x80, 0x80}, qRgba(0x80, 0x00, 0x40, 0x80)},
        {RawVideoFormat::RGBA, {0xFF, 0xFF, 0xFF, 0x00}, qRgba(0, 0, 0, 0)},
    };
    const QSize outputs[] = {{6, 4}, {3, 2}, {13, 7}};  // same size, shrinking, growing
    for (const FormatCase& c : cases) {
        Frame frame({6, 4}, c.format, 6 * 4);
        // With one colour everywhere, averaging and blending must give back that same colour, so a
        // single expected value serves all three output sizes.
        frame.fill(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
        for (QSize out : outputs) {
            QImage image = Canvas(out.width(), out.height());
            ASSERT_EQ(ScaleVideoFrame(frame.view, image), std::nullopt);
            for (int y = 0; y < out.height(); ++y) {
                for (int x = 0; x < out.width(); ++x) {
                    ASSERT_EQ(image.pixel(x, y), c.expected)
                        << "format " << int(c.format) << " at " << x << "," << y << " of "
                        << out.width() << "x" << out.height();
                }
            }
        }
    }
}

TEST(ScaleVideoFrame, rowPaddingAndLeadingOffsetAreNeverRead) {
    // 3x2 picture, rows of 20 bytes (8 of them padding), 12 bytes before the first row.
    Frame frame({3, 2}, RawVideoFormat::BGRx, 20, 12);
    // Pure red leaves blue and green at 0, so a 0xEE byte taken from the padding or the lead would
    // show up in them.
    frame.fill(0x00, 0x00, 0xFF, 0x00);
    QImage image = Canvas(3, 2);
    ASSERT_EQ(ScaleVideoFrame(frame.view, image), std::nullopt);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image.pixel(x, y), qRgb(0xFF, 0, 0)) << x << "," << y;
        }
    }
}

TEST(ScaleVideoFrame, shrinkingAveragesTheAreaEachPixelCovers) {
    // Columns alternate black and white: halving the width gives mid grey, not one of them.
    Frame frame({8, 2}, RawVideoFormat::BGRx, 32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each output pixel covers one black and one white column, in both rows: (0 + 255) / 2
            // = 127.5, which may round either way, hence the tolerance of 1 below.
            const std::uint8_t v = x % 2 ? 0xFF : 0x00;
            frame.set(x, y, v, v, v, 0);
        }
    }
    QImage image = Canvas(4, 1);
    ASSERT_EQ(ScaleVideoFrame(frame.view, image), std::nullopt);
    for (int x = 0; x < 4; ++x) {
        EXPECT_NEAR(qRed(image.pixel(x, 0)), 0x80, 1) << x;
    }
    // A left half red and a right half blue keep their sides when shrunk by three.
    Frame halves({12, 3}, RawVideoFormat::BGRx, 48);
    // Twelve columns shrink to four, three to each output pixel. The colour edge at column 6 falls
    // between output pixels 1 and 2, so no pixel mixes the two and exact colours can be expected.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 12; ++x) {
            x < 6 ? halves.set(x, y, 0, 0, 0xFF, 0) : halves.set(x, y, 0xFF, 0, 0, 0);
        }
    }
    QImage small = Canvas(4, 1);
    ASSERT_EQ(ScaleVideoFrame(halves.view, small), std::nullopt);
    EXPECT_EQ(small.pixel(0, 0), qRgb(0xFF, 0, 0));
    EXPECT_EQ(small.pixel(1, 0), qRgb(0xFF, 0, 0));
    EXPECT_EQ(small.pixel(2, 0), qRgb(0, 0, 0xFF));
    EXPECT_EQ(small.pixel(3, 0), qRgb(0, 0, 0xFF));
}

TEST(ScaleVideoFrame, growingBlendsNeighboursLinearly) {
    Frame frame({2, 1}, RawVideoFormat::BGRx, 8);
    frame.set(0, 0, 0, 0, 0x00, 0);
    frame.set(1, 0, 0, 0, 0xFF, 0);
    QImage image = Canvas(4, 1);
    ASSERT_EQ(ScaleVideoFrame(frame.view, image), std::nullopt);
    // Centres at source x = -0.25, 0.25, 0.75, 1.25: clamped, a quarter, three quarters, clamped.
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0x00);
    // A quarter of the way from 0 to 255 is 63.75, about 0x40; three quarters is 191.25, about
    // 0xBF.
    EXPECT_NEAR(qRed(image.pixel(1, 0)), 0x40, 1);
    EXPECT_NEAR(qRed(image.pixel(2, 0)), 0xBF, 1);
    EXPECT_EQ(qRed(image.pixel(3, 0)), 0xFF);
}

TEST(ScaleVideoFrame, onlyTheCropFillsTheDestination) {
    Frame frame({4, 4}, RawVideoFormat::BGRx, 16);
    frame.fill(0, 0, 0, 0);
    frame.set(2, 1, 0, 0xFF, 0, 0);
    frame.set(3, 1, 0, 0xFF, 0, 0);
    // The crop covers just the two green pixels. Growing them to 5x3 blends neighbours, and any
    // black in the result would mean that a pixel outside the crop was blended in at its edge.
    frame.view.crop = QRect(2, 1, 2, 1);
    QImage image = Canvas(5, 3);
    ASSERT_EQ(ScaleVideoFrame(frame.view, image), std::nullopt);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(image.pixel(x, y), qRgb(0, 0xFF, 0)) << x << "," << y;
        }
    }
}

TEST(ScaleVideoFrame, aLayoutThatDoesNotFitItsMemoryIsRefusedUntouched) {
    // A description that contradicts the frame's real memory; each row is wrong in one way.
    struct Lie {
        const char* what;
        std::int64_t stride;
        std::size_t offset;
        std::size_t memorySize;  // 0: the frame's own
        QRect crop;
    };
    // The frame: 4x3, 16-byte rows, 48 bytes.
    const Lie lies[] = {
        {"stride shorter than a row", 12, 0, 0, {}},
        {"negative stride", -16, 32, 0, {}},
        {"stride past the memory", 17, 0, 0, {}},
        {"offset past the memory", 16, 49, 0, {}},
        {"offset pushes the last row out", 16, 4, 0, {}},
        {"memory one byte short", 16, 0, 47, {}},
        {"stride so large it wraps", INT64_MAX / 2, 0, 0, {}},
        {"crop outside the picture", 16, 0, 0, QRect(2, 2, 3, 1)},
    };
    for (const Lie& lie : lies) {
        Frame frame({4, 3}, RawVideoFormat::BGRx, 16);
        // Only the view is changed, the memory stays at 48 bytes. The last row ends at offset + 2
        // * stride + 16: stride 17 gives 50 and offset 4 gives 52, both too far. The huge stride
        // would overflow in that sum. Stride -16 from offset 32 would stay inside the memory, yet
        // is refused as well.
        frame.view.stride = lie.stride;
        frame.view.offset = lie.offset;
        if (lie.memorySize != 0) {
            frame.view.memorySize = lie.memorySize;
        }
        frame.view.crop = lie.crop;
        QImage image = Canvas(2, 2);
        EXPECT_NE(ScaleVideoFrame(frame.view, image), std::nullopt) << lie.what;
        // The frame is filled with 0xEE, so a pixel written before the refusal would not be 0.
        EXPECT_EQ(image.pixel(0, 0), 0u) << lie.what;
    }
    // The same frame described truthfully must pass, which shows that the refusals above come from
    // the altered fields.
    Frame exact({4, 3}, RawVideoFormat::BGRx, 16);
    QImage image = Canvas(2, 2);
    EXPECT_EQ(ScaleVideoFrame(exact.view, image), std::nullopt) << "the exact fit is taken";
    // The destination is checked too: a valid frame is refused when the image has another pixel
    // format.
    QImage wrongFormat(2, 2, QImage::Format_RGB888);
    EXPECT_NE(ScaleVideoFrame(exact.view, wrongFormat), std::nullopt);
}

}  // namespace
