#pragma once

#include "platform/ShareableContent.h"

/// What a stream or a still capture shows: one window, or a display with windows or apps left out.
struct ContentFilter {
    enum class Kind {
        DesktopIndependentWindow,      ///< one window, wherever it is
        DisplayExcludingWindows,       ///< a display without the listed windows
        DisplayIncludingApplications,  ///< a display with only the listed apps, less windows
        DisplayExcludingApplications,  ///< a display without the listed apps, less windows
        SystemGrant,  ///< what the user granted in the system's own chooser, by `restoreToken`
    };

    Kind kind = Kind::DesktopIndependentWindow;
    std::optional<ShareableWindow> window;
    std::optional<ShareableDisplay> display;
    std::vector<RunningApplication> applications;
    std::vector<ShareableWindow> windows;  ///< excluded windows, or excepted windows
    /// A token of an earlier grant of this content (see StreamDelegate), which spares the user
    /// being asked again; empty when there is none.
    QString restoreToken;

    /// A filter of a single window independent of its desktop.
    static ContentFilter independentWindow(const ShareableWindow& w) {
        ContentFilter f;
        f.kind = Kind::DesktopIndependentWindow;
        f.window = w;
        return f;
    }
    /// A filter of what the user granted in the system's chooser: shown again through `token`
    /// (the system asks the user again when it is empty or no longer valid).
    static ContentFilter systemGrant(const QString& token) {
        ContentFilter f;
        f.kind = Kind::SystemGrant;
        f.restoreToken = token;
        return f;
    }
    /// A filter of a display excluding some windows.
    static ContentFilter displayExcludingWindows(const ShareableDisplay& d,
                                                 std::vector<ShareableWindow> excluded) {
        ContentFilter f;
        f.kind = Kind::DisplayExcludingWindows;
        f.display = d;
        f.windows = std::move(excluded);
        return f;
    }
    /// A filter of a display showing only some applications, except some windows.
    static ContentFilter displayIncludingApplications(const ShareableDisplay& d,
                                                      std::vector<RunningApplication> apps,
                                                      std::vector<ShareableWindow> excepted) {
        ContentFilter f;
        f.kind = Kind::DisplayIncludingApplications;
        f.display = d;
        f.applications = std::move(apps);
        f.windows = std::move(excepted);
        return f;
    }
    /// A filter of a display leaving out some applications, except some windows.
    static ContentFilter displayExcludingApplications(const ShareableDisplay& d,
                                                      std::vector<RunningApplication> apps,
                                                      std::vector<ShareableWindow> excepted) {
        ContentFilter f;
        f.kind = Kind::DisplayExcludingApplications;
        f.display = d;
        f.applications = std::move(apps);
        f.windows = std::move(excepted);
        return f;
    }
};
