/*
 * Reads the monitor layout, the scale and the work area from the X server afresh on each call.
 * Monitors come from RandR where it is available, with the whole screen as the fallback, so the
 * list has at least one entry. Methods that need several answers send their requests first and
 * collect the replies afterwards, which saves round trips.
 */
#include "platform/x11/X11MonitorReader.h"

#include <xcb/randr.h>

#include <cstdlib>

X11MonitorReader::X11MonitorReader(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {}

std::vector<X11Monitor> X11MonitorReader::monitors() const {
    std::vector<X11Monitor> result;
    xcb_connection_t* c = _x->xcb();
    if (_x->hasRandrMonitors()) {
        // The last argument asks for active monitors only.
        auto* reply =
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, _x->root(), 1), nullptr);
        if (reply != nullptr) {
            // Holds a monitor together with its outstanding requests; an empty cookie means that
            // nothing was asked and no reply may be awaited.
            struct Pending {
                X11Monitor monitor;
                std::optional<xcb_randr_get_output_info_cookie_t> info;
                std::optional<xcb_randr_get_output_property_cookie_t> edid;
            };
            std::vector<Pending> pending;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                Pending p;
                p.monitor.rect = QRect(m->x, m->y, m->width, m->height);
                p.monitor.primary = m->primary;
                if (xcb_randr_monitor_info_outputs_length(m) > 0) {
                    // A monitor can span several outputs; the first one supplies its id, name and
                    // EDID.
                    xcb_randr_output_t output = xcb_randr_monitor_info_outputs(m)[0];
                    p.monitor.displayID = output;
                    p.info = xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME);
                    if (_x->atom(X11Atom::Edid) != XCB_ATOM_NONE) {
                        // The length counts 4-byte units, so 256 allows up to 1,024 bytes.
                        p.edid = xcb_randr_get_output_property(c, output, _x->atom(X11Atom::Edid),
                                                               XCB_ATOM_ANY, 0, 256, 0, 0);
                    }
                } else {
                    // A monitor without outputs: its name atom is stable while it exists.
                    p.monitor.displayID = m->name | 0x80000000u;
                }
                pending.push_back(std::move(p));
            }
            std::free(reply);
            // Replies are collected in the order the monitors were listed, so the result keeps the
            // server's order.
            for (Pending& p : pending) {
                if (p.info) {
                    auto* info = xcb_randr_get_output_info_reply(c, *p.info, nullptr);
                    if (info != nullptr) {
                        p.monitor.name = QString::fromUtf8(
                            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                            xcb_randr_get_output_info_name_length(info));
                        std::free(info);
                    }
                }
                if (p.edid) {
                    auto* edid = xcb_randr_get_output_property_reply(c, *p.edid, nullptr);
                    // EDID is raw bytes, so a property stored in 16-bit or 32-bit items is ignored
                    // and the field stays empty.
                    if (edid != nullptr && edid->format == 8) {
                        p.monitor.edid = QByteArray(
                            reinterpret_cast<const char*>(xcb_randr_get_output_property_data(edid)),
                            xcb_randr_get_output_property_data_length(edid));
                    }
                    std::free(edid);
                }
                // Covers a monitor without outputs, a failed reply and an empty name: id 66
                // becomes "Display 66".
                if (p.monitor.name.isEmpty()) {
                    p.monitor.name = QStringLiteral("Display %1").arg(p.monitor.displayID);
                }
                result.push_back(std::move(p.monitor));
            }
        }
    }
    // Reached without RandR monitors, after a failed request, or when the server lists none.
    // Callers can therefore rely on a first entry.
    if (result.empty()) {
        X11Monitor root;
        root.displayID = kX11RootDisplayID;
        root.rect = QRect(0, 0, _x->screen()->width_in_pixels, _x->screen()->height_in_pixels);
        root.name = QStringLiteral("Screen");
        root.primary = true;
        result.push_back(root);
    }
    return result;
}

double X11MonitorReader::scale() const {
    return X11ScaleFromResources(
        ReadProperty(*_x, _x->root(), _x->atom(X11Atom::ResourceManager)).bytes());
}

std::optional<QRect> X11MonitorReader::workarea() const {
    // Both requests are sent before either reply is collected.
    xcb_get_property_cookie_t areaCookie =
        RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetWorkarea), kX11MaxDesktops * 4);
    xcb_get_property_cookie_t currentCookie =
        RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetCurrentDesktop), 1);
    std::vector<uint32_t> areas = CollectProperty(*_x, areaCookie).cardinals();
    // A missing current desktop counts as desktop 0.
    uint32_t current = CollectProperty(*_x, currentCookie).firstCardinal().value_or(0);
    // Each desktop has four values: x, y, width and height. Desktop 2 needs at least 12 and uses
    // indices 8 to 11; with fewer there is no answer, which also covers a missing property.
    if (areas.size() < (std::size_t(current) + 1) * 4) {
        return std::nullopt;
    }
    const uint32_t* a = &areas[std::size_t(current) * 4];
    return QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3]));
}
