#include "app/SourceListing.h"

#include "platform/Platform.h"

#include <QJsonArray>
#include <future>

namespace {

QJsonArray RectJson(const QRectF& r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QJsonObject WindowJson(const ShareableWindow& w, const WindowDesktops& desktops) {
    QJsonArray spaces;
    if (auto found = desktops.find(w.windowID); found != desktops.end()) {
        for (SpaceID space : found->second) {
            spaces.append(qint64(space));
        }
    }
    const auto& app = w.owningApplication;
    return QJsonObject{
        {"id", qint64(w.windowID)},
        {"pid", app ? app->processID : 0},
        {"title", w.title},
        {"application", app ? app->applicationName : QString()},
        {"bundleIdentifier", app ? app->bundleIdentifier : QString()},
        {"bounds", RectJson(w.frame)},
        {"desktops", spaces},
        {"layer", qint64(w.windowLayer)},
        {"onScreen", w.isOnScreen},
        {"active", w.isActive},
    };
}

}  // namespace

QJsonObject SourceListingJson(const ShareableContent& content, const WindowDesktops& desktops,
                              const std::vector<ScreenInfo>& screens,
                              const std::map<DisplayID, QString>& uuids) {
    QJsonArray windows;
    for (const ShareableWindow& w : content.windows) {
        windows.append(WindowJson(w, desktops));
    }
    QJsonArray displays;
    for (const ShareableDisplay& d : content.displays) {
        QString name;
        for (const ScreenInfo& s : screens) {
            if (s.displayID == d.displayID) {
                name = s.localizedName;
            }
        }
        const auto uuid = uuids.find(d.displayID);
        displays.append(QJsonObject{
            {"id", qint64(d.displayID)},
            {"uuid", uuid != uuids.end() ? uuid->second : QString()},
            {"name", name},
            {"frame", RectJson(d.frame)},
        });
    }
    QJsonArray applications;
    for (const RunningApplication& a : content.applications) {
        applications.append(QJsonObject{
            {"pid", a.processID},
            {"bundleIdentifier", a.bundleIdentifier},
            {"name", a.applicationName},
        });
    }
    return QJsonObject{
        {"windows", windows},
        {"displays", displays},
        {"applications", applications},
    };
}

QJsonObject ListSources(QString* error) {
    Platform& platform = CurrentPlatform();
    std::promise<std::pair<std::optional<ShareableContent>, MaybeError>> answered;
    platform.capture().getShareableContent(
        false, false, [&answered](std::optional<ShareableContent> content, MaybeError failure) {
            answered.set_value({std::move(content), std::move(failure)});
        });
    auto [content, failure] = answered.get_future().get();
    if (!content) {
        if (error) {
            *error = failure ? failure->localizedDescription
                             : QStringLiteral("The window list could not be read.");
        }
        return {};
    }
    WindowServer& server = platform.windowServer();
    WindowDesktops desktops;
    if (server.provides(WindowServerFunction::CopySpacesForWindows)) {
        const int connection = server.mainConnectionID();
        for (const ShareableWindow& w : content->windows) {
            if (auto spaces = server.copySpacesForWindows(connection, 7, w.windowID)) {
                desktops[w.windowID] = *spaces;
            }
        }
    }
    std::map<DisplayID, QString> uuids;
    for (const ShareableDisplay& d : content->displays) {
        if (auto uuid = server.displayUUID(d.displayID)) {
            uuids[d.displayID] = *uuid;
        }
    }
    return SourceListingJson(*content, desktops, server.screens(), uuids);
}
