#pragma once

#include "platform/ShareableContent.h"
#include "platform/WindowRow.h"
#include "platform/wayland/WaylandOutputs.h"

#include <QStringList>

#include <map>
#include <vector>

/// One toplevel window as the compositor's foreign-toplevel list last described it (at a
/// "done"). The list gives no position or size: only the outputs the window is shown on.
struct WaylandToplevel {
    WindowID id = 0;  ///< ours: counts up per handle, never reused in a run
    QString title;
    QString appId;
    bool activated = false;
    bool minimized = false;
    QStringList outputs;  ///< names of the outputs it entered, first entered first

    bool operator==(const WaylandToplevel&) const = default;
};

/// The bookkeeping of a foreign-toplevel list, free of the protocol: the listener feeds it the
/// compositor's events and reads the list, so tests can drive it without a compositor. A
/// handle's changes wait until its "done"; a handle is listed from its first "done" until it
/// is closed.
class WaylandToplevels {
  public:
    /// A new handle: returns its id, which is listed once the handle's first "done" comes.
    WindowID add();
    void setTitle(WindowID id, const QString& title);
    void setAppId(WindowID id, const QString& appId);
    void setState(WindowID id, bool activated, bool minimized);
    /// The handle entered (or left) the output known by `output` (see setOutputName).
    void enterOutput(WindowID id, quint32 output);
    void leaveOutput(WindowID id, quint32 output);
    /// Applies the handle's waiting changes; true when the list changed.
    bool done(WindowID id);
    /// The handle is gone; true when it was listed.
    bool close(WindowID id);

    /// Names an output the compositor announced (its wl_output name event); true when the list
    /// changed (a window had entered it before its name came).
    bool setOutputName(quint32 output, const QString& name);
    /// The output went away: no handle is on it any more. True when the list changed.
    bool removeOutput(quint32 output);

    /// The listed toplevels, oldest first.
    std::vector<WaylandToplevel> list() const;

  private:
    struct Handle {
        WaylandToplevel pending;  ///< outputs as keys in `pendingOutputs`
        std::vector<quint32> pendingOutputs;
        std::vector<quint32> outputs;
        WaylandToplevel current;
        bool listed = false;
    };

    QStringList names(const std::vector<quint32>& outputs) const;

    std::map<WindowID, Handle> _handles;  ///< ordered by id: oldest first
    std::map<quint32, QString> _outputNames;
    WindowID _next = 1;
};

/// The toplevels as shareable windows, frontmost first as far as the list tells: the activated
/// one first, then the newest first. A window's frame is the geometry of the first output it
/// entered (the protocol gives no window geometry), empty when it entered none. Windows of
/// `ownAppId` are given `ownPid`, so the application does not offer its own windows; the others
/// name no process, which the protocol does not tell.
std::vector<ShareableWindow> WaylandShareableWindows(const std::vector<WaylandToplevel>& toplevels,
                                                     const std::vector<WaylandOutput>& outputs,
                                                     const QString& ownAppId, ProcessID ownPid);

/// The same windows as window-list rows, in the same order.
std::vector<WindowRow> WaylandWindowRows(const std::vector<ShareableWindow>& windows);

/// The name shown for an application known by its app id: the last part of a reverse-DNS id
/// ("org.gnome.Nautilus" is "Nautilus"), else the id itself.
QString WaylandApplicationName(const QString& appId);
