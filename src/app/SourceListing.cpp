/*
 * Builds the JSON listing of what can be floated: windows, displays, desktops and applications,
 * plus what the backend is able to do. ListSources drives it: it fetches one snapshot of shareable
 * content, drops the application's own entries, looks up window desktops and display UUIDs, and
 * hands everything to SourceListingJson. That function and BackendJson work only from their
 * arguments, while ListSources, ListDesktops and FetchShareableContent query the system. IDs tie
 * the parts together, and a failed lookup leaves an empty value instead of dropping the entry.
 */
#include "app/SourceListing.h"

#include "capture/OVCapture.h"
#include "catalogue/DesktopSources.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "platform/Platform.h"

#include <QJsonArray>
#include <future>

namespace {

QJsonArray RectJson(const QRectF& r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QJsonObject WindowJson(const ShareableWindow& w, const WindowDesktops& desktops) {
    QJsonArray spaces;
    // A window absent from the map still gets a "desktops" key, holding an empty array.
    if (auto found = desktops.find(w.windowID); found != desktops.end()) {
        for (SpaceID space : found->second) {
            spaces.append(qint64(space));
        }
    }
    const auto& app = w.owningApplication;
    // A window without an owning application keeps the same keys, with pid 0 and empty strings, so
    // readers need not test for them.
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

// Asks the system nothing, so it can be fed made-up values; the caller must take the maps and
// lists from the same snapshot as the content, since they are joined by ID.
QJsonObject SourceListingJson(const ShareableContent& content, const WindowDesktops& desktops,
                              const std::vector<ScreenInfo>& screens,
                              const std::map<DisplayID, QString>& uuids,
                              const std::vector<ListedDesktop>& desktopList) {
    QJsonArray windows;
    for (const ShareableWindow& w : content.windows) {
        windows.append(WindowJson(w, desktops));
    }
    QJsonArray displays;
    for (const ShareableDisplay& d : content.displays) {
        // Stays empty when no screen has this display's ID; the loop does not stop at a match, so
        // the last one would win.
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
    QJsonArray desktopsJson;
    for (const ListedDesktop& d : desktopList) {
        QJsonObject desktop{
            {"display", qint64(d.display)},
            {"space", qint64(d.space)},
            {"name", d.name},
            {"front", d.front},
            {"uuid", d.uuid},
        };
        // Unlike "uuid", which is present even when empty, this key is left out when there is no
        // name.
        if (!d.wmName.isEmpty()) {
            desktop.insert(QStringLiteral("wmName"), d.wmName);
        }
        desktopsJson.append(desktop);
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
        {"desktops", desktopsJson},
        {"applications", applications},
    };
}

std::vector<ListedDesktop> ListDesktops(const std::vector<ShareableDisplay>& displays) {
    // Per display: what is in front, the UUIDs and the window manager's names, asked once.
    struct DisplayFacts {
        SpaceID front = 0;
        std::map<SpaceID, QString> uuids;
        std::map<SpaceID, QString> names;
    };
    std::map<DisplayID, DisplayFacts> facts;
    // Read once before the loop, so the names of all displays come from the same answer.
    const QVariantList list = ManagedDisplaySpaces();
    std::vector<ListedDesktop> listed;
    for (const std::shared_ptr<OVSource>& source : OVDesktopSources(displays)) {
        const DisplayID display = source->display() ? source->display()->displayID : 0;
        // Only the first source of a display triggers the queries below. With desktops 3 and 4 on
        // display 1 and 3 in front, desktop 3 fills the facts and gets front true; desktop 4
        // reuses them and gets front false. Sources without a display share the key 0.
        auto [known, added] = facts.try_emplace(display);
        if (added) {
            known->second.front = CurrentSpace(display);
            known->second.uuids = OVSpaceIdentifiers(display);
            if (auto managed = ManagedDisplay(display, list)) {
                for (const QVariant& d : managed->value(QStringLiteral("Spaces")).toList()) {
                    const QVariantMap desktop = d.toMap();
                    // Entries without a readable ID are skipped, as there would be nothing to
                    // match a source's space against.
                    if (auto id = ManagedSpaceID(desktop)) {
                        known->second.names[*id] = desktop.value(QStringLiteral("name")).toString();
                    }
                }
            }
        }
        const DisplayFacts& f = known->second;
        const SpaceID space = source->space();
        // The count checks matter: at() throws for a space that the display's maps don't know.
        listed.push_back(ListedDesktop{display, space, source->name(), f.front == space,
                                       f.uuids.count(space) ? f.uuids.at(space) : QString(),
                                       f.names.count(space) ? f.names.at(space) : QString()});
    }
    return listed;
}

// Turns the callback interface into a blocking call. There is no timeout, so the callback must
// come either before getShareableContent returns or from a thread other than the waiting one.
std::optional<ShareableContent> FetchShareableContent(QString* error) {
    // Shared between this function and the callback, so the promise outlives whichever finishes
    // first. It can be fulfilled only once: a second set_value would throw.
    auto answered =
        std::make_shared<std::promise<std::pair<std::optional<ShareableContent>, MaybeError>>>();
    CurrentPlatform().capture().getShareableContent(
        false, false, [answered](std::optional<ShareableContent> content, MaybeError failure) {
            answered->set_value({std::move(content), std::move(failure)});
        });
    auto [content, failure] = answered->get_future().get();
    // Content decides success: a failure delivered alongside content is ignored, and the error
    // text is left untouched.
    if (!content && error) {
        *error = failure ? failure->localizedDescription
                         : QStringLiteral("The window list could not be read.");
    }
    return content;
}

// On failure the result is an empty object, without even "backend", and the error text is the one
// FetchShareableContent set.
QJsonObject ListSources(QString* error) {
    Platform& platform = CurrentPlatform();
    std::optional<ShareableContent> content = FetchShareableContent(error);
    if (!content) {
        return {};
    }
    // The running instance's main window and floats are not sources a script should pick.
    std::erase_if(content->windows, [](const ShareableWindow& w) {
        return IsCaptureApplication(w.owningApplication);
    });
    std::erase_if(content->applications,
                  [](const RunningApplication& a) { return IsCaptureApplication(a); });
    WindowServer& server = platform.windowServer();
    WindowDesktops desktops;
    {
        std::vector<WindowID> ids;
        for (const ShareableWindow& w : content->windows) {
            ids.push_back(w.windowID);
        }
        // Asked in one call for all windows left after the filtering. The result is matched by
        // position, so it must hold one list per ID in the same order.
        const std::vector<std::vector<SpaceID>> spaces = WindowSpacesOfEach(ids);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            desktops[ids[i]] = spaces[i];
        }
    }
    std::map<DisplayID, QString> uuids;
    for (const ShareableDisplay& d : content->displays) {
        // A display without a UUID gets no map entry, which SourceListingJson shows as an empty
        // string.
        if (auto uuid = server.displayUUID(d.displayID)) {
            uuids[d.displayID] = *uuid;
        }
    }
    QJsonObject listing = SourceListingJson(*content, desktops, server.screens(), uuids,
                                            ListDesktops(content->displays));
    listing.insert(QStringLiteral("backend"), BackendJson(platform.name(), platform.abilities()));
    return listing;
}

// "displays" and "windowList" hold a text when supported and false otherwise, never an empty
// string, so a reader can test them like the plain flags.
QJsonObject BackendJson(const QString& name, const PlatformAbilities& abilities) {
    return QJsonObject{
        {"name", name},
        {"displays",
         abilities.displays.isEmpty() ? QJsonValue(false) : QJsonValue(abilities.displays)},
        {"windows", abilities.windows},
        {"windowList",
         abilities.windowList.isEmpty() ? QJsonValue(false) : QJsonValue(abilities.windowList)},
        {"windowsThroughSystemDialog", abilities.windowsThroughSystemDialog},
        {"applications", abilities.applications},
        {"desktops", abilities.desktops},
        {"regions", abilities.regions},
        {"stillImages", abilities.stillImages},
        {"floatsStayAbove", abilities.keepsAbove},
        {"floatsOnAllDesktops", abilities.allDesktops},
        {"globalShortcuts", abilities.globalShortcuts},
    };
}
