#pragma once

#include "history/FloatLayouts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FloatRegistry;
class OVFloat;
class OVSource;
class QWidget;

/// What opening a saved layout did.
struct LayoutOpening {
    /// The floats of the layout that are on screen now, opened or moved into place, in order.
    std::vector<std::shared_ptr<OVFloat>> floats;
    int opened = 0;    ///< floats opened anew
    int arranged = 0;  ///< floats of the same source already open, moved into place
    /// Each float that could not come back: its source's name and why.
    std::vector<std::pair<QString, QString>> failures;
};

/// Saves the open floats as a named layout and brings a layout back, each float through history
/// resolution; asks for names and reports failures when the user works through the menus.
/// Main thread only.
class FloatLayoutsController {
  public:
    /// Opens a float of a resolved source (through the application, so the history records it).
    using OpenFloat = std::function<std::shared_ptr<OVFloat>(std::shared_ptr<OVSource>)>;

    /// Loads the layouts from `defaults`; `registry` lists the open floats.
    FloatLayoutsController(UserDefaults& defaults, FloatRegistry& registry, OpenFloat open);

    /// The store.
    FloatLayouts& store() { return _store; }
    /// Saves every open float under `name`, replacing a layout of that name; the number of
    /// floats saved, or none with `error` set.
    std::optional<int> save(const QString& name, QString* error);
    /// Opens the layout `name`; none when there is no such layout.
    std::optional<LayoutOpening> open(const QString& name);
    /// The layouts for scripts: name, date saved and each float's source and placement.
    QJsonArray describe() const;

    /// Asks the user for a name (confirming a replacement) and saves; a failure is shown.
    void saveInteractively(QWidget* parent);
    /// Opens a layout from the menu; the floats that cannot come back are shown with why.
    void openInteractively(const QString& name);
    /// Removes a layout from the menu after the user confirms.
    void removeInteractively(const QString& name, QWidget* parent);
    /// Tells the user once of layouts that were damaged and left out, then drops them.
    void reportDamaged();

  private:
    FloatRegistry& _registry;
    OpenFloat _open;
    FloatLayouts _store;
};

/// The JSON form of layouts, as --list-layouts prints it.
QJsonArray DescribeFloatLayouts(const std::vector<FloatLayout>& layouts);
