/*
 * Reads the server's Render formats once into a table by visual and three ids by depth, so later
 * lookups need no round trip. The free functions then use pictures made with such formats: they
 * set a transform, composite through it or fill. These drawing requests are only queued, unchecked
 * and without a flush, so the caller must flush, and a failure arrives later as an error event.
 */
#include "platform/x11/X11RenderFormats.h"

#include <cmath>
#include <cstdlib>

namespace {
// True for a direct format with 8-bit channels at the usual little-endian places.
bool IsStandard(const xcb_render_pictforminfo_t& f, bool alpha) {
    // Render masks are given before the shift: red 0xFF shifted by 16 fills bits 16 to 23. Without
    // alpha the mask must be 0, so a format with alpha is not taken for plain RGB.
    const xcb_render_directformat_t& d = f.direct;
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && d.red_mask == 0xFF && d.red_shift == 16 &&
           d.green_mask == 0xFF && d.green_shift == 8 && d.blue_mask == 0xFF && d.blue_shift == 0 &&
           (alpha ? d.alpha_mask == 0xFF && d.alpha_shift == 24 : d.alpha_mask == 0);
}
}  // namespace

std::optional<X11RenderFormats> X11RenderFormats::query(const X11Connection& x) {
    if (!x.hasRender()) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.xcb();
    auto* reply = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    X11RenderFormats formats;
    // The first match of each depth wins, as an id of 0 means not found yet.
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        if (it.data->depth == 32 && formats._argb32 == 0 && IsStandard(*it.data, true)) {
            formats._argb32 = it.data->id;
        } else if (it.data->depth == 24 && formats._rgb24 == 0 && IsStandard(*it.data, false)) {
            formats._rgb24 = it.data->id;
        } else if (it.data->depth == 8 && formats._a8 == 0 &&
                   it.data->type == XCB_RENDER_PICT_TYPE_DIRECT &&
                   it.data->direct.alpha_mask == 0xFF && it.data->direct.red_mask == 0) {
            formats._a8 = it.data->id;
        }
    }
    for (auto s = xcb_render_query_pict_formats_screens_iterator(reply); s.rem > 0;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem > 0;
             xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem > 0;
                 xcb_render_pictvisual_next(&v)) {
                formats._visuals[v.data->visual] = v.data->format;
            }
        }
    }
    std::free(reply);
    // One colour format is enough, so forDepth may still give 0 for the other colour depth or for
    // 8.
    if (formats._argb32 == 0 && formats._rgb24 == 0) {
        return std::nullopt;
    }
    return formats;
}

xcb_render_pictformat_t X11RenderFormats::forVisual(xcb_visualid_t visual) const {
    auto it = _visuals.find(visual);
    return it == _visuals.end() ? 0 : it->second;
}

xcb_render_pictformat_t X11RenderFormats::forDepth(uint8_t depth) const {
    return depth == 32 ? _argb32 : depth == 24 ? _rgb24 : depth == 8 ? _a8 : 0;
}

// 1.5 becomes 98304. The result is a signed 32-bit number, so the value must stay within about
// ±32768.
xcb_render_fixed_t X11RenderFixed(double value) {
    return xcb_render_fixed_t(std::lround(value * 65536.0));
}

void X11SetPictureTransform(const X11Connection& x, xcb_render_picture_t picture, double scaleX,
                            double scaleY, double offsetX, double offsetY) {
    // Rows of a 3x3 matrix that maps destination to source: with scale 2 and offset 10,
    // destination x 5 samples source x 20.
    xcb_render_transform_t t{X11RenderFixed(scaleX),
                             0,
                             X11RenderFixed(offsetX),
                             0,
                             X11RenderFixed(scaleY),
                             X11RenderFixed(offsetY),
                             0,
                             0,
                             X11RenderFixed(1)};
    xcb_render_set_picture_transform(x.xcb(), picture, t);
}

void X11CompositeOver(const X11Connection& x, xcb_render_picture_t source,
                      xcb_render_picture_t destination, const QRect& target) {
    // An empty rectangle may have a negative width, which the unsigned cast below would turn into
    // a huge one: -1 becomes 65535.
    if (target.isEmpty()) {
        return;
    }
    // The source origin equals the target's, so the transform sees destination coordinates: a
    // target at x 100 with scale 2 and no offset starts at source x 200. Positions must fit in 16
    // signed bits.
    xcb_render_composite(x.xcb(), XCB_RENDER_PICT_OP_OVER, source, XCB_NONE, destination,
                         int16_t(target.x()), int16_t(target.y()), 0, 0, int16_t(target.x()),
                         int16_t(target.y()), uint16_t(target.width()), uint16_t(target.height()));
}

void X11FillPicture(xcb_connection_t* c, xcb_render_picture_t picture, QSize size, QRgb colour) {
    // Multiplying by 257 spreads 8 bits over 16 exactly: 255 gives 65535 and 128 gives 32896. The
    // alpha of `colour` is ignored.
    xcb_render_color_t color{uint16_t(qRed(colour) * 257), uint16_t(qGreen(colour) * 257),
                             uint16_t(qBlue(colour) * 257), 0xFFFF};
    xcb_rectangle_t all{0, 0, uint16_t(size.width()), uint16_t(size.height())};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, picture, color, 1, &all);
}
