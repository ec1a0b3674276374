#pragma once

#include "history/HistoryEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

/// What the float registry asks of a float: the commands on it, its state, and its change report.
class FloatHandle {
  public:
    virtual ~FloatHandle() = default;
    /// Puts the float on screen (or brings it to the front).
    virtual void show() = 0;
    /// Takes the float off screen.
    virtual void hide() = 0;
    /// Closes the float for good; it reports the change.
    virtual void close() = 0;
    /// Pauses or resumes the capture.
    virtual void togglePause() = 0;
    /// True while off screen by the user's wish.
    virtual bool hidden() const = 0;
    /// True once closed.
    virtual bool closed() const = 0;
    /// True when the float is on screen on the desktop in front (after `show`).
    virtual bool visibleOnActiveDesktop() const = 0;
    /// Makes the float the key window.
    virtual void makeKey() = 0;
    /// True while clicks and scrolls over the float reach what lies below it.
    virtual bool clickThrough() const = 0;
    /// Lets clicks and scrolls pass through the float, or not; it reports the change.
    virtual void setClickThrough(bool through) = 0;
    /// Sets the closure called after every hide, show, pause, click-through change and close.
    virtual void setOnChange(std::function<void()> onChange) = 0;
};

/// A menu item stands for a float itself; a button for the float's index in the list.
using FloatSender = std::variant<std::shared_ptr<FloatHandle>, long long>;

/// The open floats, oldest first, and every command on one float or on all of them. Keeps the
/// main window and the float history in step through the hooks. Main thread only.
class FloatRegistry {
  public:
    /// Makes a float for a source; `offset` is the number of floats open now (it cascades).
    using FloatMaker = std::function<std::shared_ptr<FloatHandle>(unsigned long long offset)>;

    /// Hooks into the rest of the application; any may be unset.
    struct Hooks {
        std::function<bool()> mainWindowVisible;  ///< the main window is on screen
        std::function<bool()> mainShowsFloats;    ///< it shows the page that lists the floats
        std::function<void()> redrawMain;
        std::function<bool(const OVHistoryEntry&)> isEntryOpen;  ///< an entry has a float
        /// A float opened, restoring that history entry or none.
        std::function<void(const std::shared_ptr<FloatHandle>&,
                           const std::optional<OVHistoryEntry>& entry)>
            recordOpened;
        std::function<void(const std::shared_ptr<FloatHandle>&)> recordClosed;
        std::function<void()> sourceChosen;  ///< clears the "return to the library" wish
        /// A float changed (not closed): the history keeps its click-through.
        std::function<void(const std::shared_ptr<FloatHandle>&)> recordChanged;
    };

    /// Makes an empty registry with the hooks.
    explicit FloatRegistry(Hooks hooks);

    /// Opens a new float, unless the history entry it restores is open already; the new float,
    /// or none.
    std::shared_ptr<FloatHandle> openSource(const FloatMaker& make,
                                            const std::optional<OVHistoryEntry>& restoringEntry);
    /// Bookkeeping after a float changed: a closed float leaves the list.
    void floatChanged(const std::shared_ptr<FloatHandle>& changed);
    /// True when at least one float is not hidden.
    bool anyVisible() const;
    /// The float a sender stands for; none for an unknown float or a stale index.
    std::shared_ptr<FloatHandle> floatFor(const FloatSender& sender) const;
    /// Shows that float.
    void reveal(const FloatSender& sender);
    /// Shows that float when hidden, else hides it.
    void toggleFloatVisibility(const FloatSender& sender);
    /// Pauses or resumes that float.
    void pauseItem(const FloatSender& sender);
    /// Closes that float.
    void closeItem(const FloatSender& sender);
    /// Hides every float when any is visible, else shows every float; one redraw at the end.
    void toggleAll();
    /// True when at least one float lets clicks through.
    bool anyClickThrough() const;
    /// Gives every float its clicks back when any lets them through, else lets them through on
    /// every float; one redraw at the end.
    void toggleClickThroughAll();
    /// Lets clicks through that float, or gives them back.
    void toggleClickThrough(const FloatSender& sender);
    /// Closes every float.
    void closeAll();
    /// The open floats, oldest first.
    const std::vector<std::shared_ptr<FloatHandle>>& floats() const { return _floats; }

  private:
    void redrawFloatsPage();

    Hooks _hooks;
    std::vector<std::shared_ptr<FloatHandle>> _floats;
    bool _changingAllFloats = false;
};
