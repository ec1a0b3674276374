/*
 * Turns window facts and monitors into one ShareableContent. A single pass over the windows drops
 * the unwanted ones, converts bounds from pixels to points and builds the application list as it
 * goes; the displays follow from the monitors through the same mapping.
 */
#include "platform/x11/X11ContentSnapshot.h"

#include <cmath>
#include <map>

ShareableContent X11MakeShareableContent(const std::vector<X11WindowFacts>& windows,
                                         WindowID activeWindow,
                                         const std::vector<X11Monitor>& monitors,
                                         const PointMapping& mapping, bool excludingDesktopWindows,
                                         bool onScreenWindowsOnly) {
    ShareableContent content;
    std::map<ProcessID, std::size_t> applicationIndex;
    for (const X11WindowFacts& f : windows) {
        const long long level = X11WindowLevel(f);
        if (excludingDesktopWindows && level == kDesktopWindowLevel) {
            continue;
        }
        if (onScreenWindowsOnly && !X11WindowOnscreen(f)) {
            continue;
        }
        ShareableWindow w;
        w.windowID = f.window;
        w.frame = mapping.pointsFromPixels(f.bounds);
        w.title = f.title;
        w.windowLayer = level;
        w.isOnScreen = X11WindowOnscreen(f);
        w.isActive = f.window == activeWindow;
        // A window whose process is unknown is still listed, only without an owning application.
        if (f.pid > 0) {
            // emplace leaves an existing entry alone, so the size passed in becomes an index only
            // when the pid is new. Pids 70, 80, 70 give indices 0, 1, 0, and the third window
            // shares the application made from the first.
            auto [it, added] = applicationIndex.emplace(f.pid, content.applications.size());
            if (added) {
                content.applications.push_back(
                    RunningApplication{f.pid, f.wmClass, X11OwnerName(f)});
            }
            w.owningApplication = content.applications[it->second];
        }
        content.windows.push_back(std::move(w));
    }
    for (const X11Monitor& m : monitors) {
        const QRectF frame = mapping.pointsFromPixels(m.rect);
        content.displays.push_back(ShareableDisplay{
            m.displayID, frame, int(std::lround(frame.width())), int(std::lround(frame.height()))});
    }
    return content;
}
