/*
 * Maps the appearance setting to a light or dark palette and applies it to the whole application
 * through `use`, which skips repeats. In automatic mode the last known desktop preference is
 * applied first, then the desktop is asked and its answer applied in a callback. The setting is
 * read again in that callback, as it may have changed since the question. A workspace observer
 * runs the same path when the desktop's colour scheme changes.
 */
#include "ui/Appearance.h"

#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QPixmapCache>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

AppearanceMode AppearanceModeFor(const QString& setting) {
    if (setting == QLatin1String("auto")) {
        return AppearanceMode::Auto;
    }
    if (setting == QLatin1String("light")) {
        return AppearanceMode::Light;
    }
    // The comparison is case-sensitive, so "Light" with a capital ends here too, as does an empty
    // setting.
    return AppearanceMode::Dark;
}

QPalette LightPalette() {
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // The palette comes from a Fusion style made just for this call, so it does not depend on the
    // style in use. The factory may return null, and otherwise leaves the style to the caller to
    // delete.
    QPalette palette = fusion != nullptr ? fusion->standardPalette() : QPalette(Qt::white);
    delete fusion;
    palette.setColor(QPalette::Window, QColor(0xF3, 0xF4, 0xF7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x22, 0x79, 0xDA));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette DarkPalette() {
    QPalette palette;
    const QColor window(0x24, 0x27, 0x2C);
    const QColor text(0xE8, 0xEA, 0xED);
    const QColor disabled(0x7A, 0x80, 0x88);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1C, 0x1F, 0x24));
    palette.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2E, 0x34));
    palette.setColor(QPalette::ToolTipBase, QColor(0x30, 0x34, 0x3A));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x37, 0x3E));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x45, 0x4A, 0x52));
    palette.setColor(QPalette::Midlight, QColor(0x3A, 0x3F, 0x46));
    palette.setColor(QPalette::Mid, QColor(0x2A, 0x2E, 0x34));
    palette.setColor(QPalette::Dark, QColor(0x15, 0x17, 0x1A));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x1C, 0x77, 0xDA));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x66, 0xAC, 0xFF));
    // The calls above set a role for all colour groups, the disabled one included, so these
    // exceptions have to come after them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

Appearance::Appearance(UserDefaults& defaults, Workspace& workspace, QObject* parent)
    : QObject(parent), _defaults(defaults), _workspace(workspace) {
    QPointer<Appearance> self(this);
    _observation = _workspace.observe(WorkspaceEvent::ColorSchemeDidChange, [self] {
        // A change of the desktop's scheme counts only in automatic mode; with a fixed light or
        // dark setting it is ignored.
        if (self && AppearanceModeFor(SettingString(self->_defaults, kAppearanceKey)) ==
                        AppearanceMode::Auto) {
            self->apply();
        }
    });
}

Appearance::~Appearance() {
    // The workspace is held by reference and called here, so it has to outlive this object.
    _workspace.removeObserver(_observation);
}

void Appearance::apply() {
    switch (AppearanceModeFor(SettingString(_defaults, kAppearanceKey))) {
        case AppearanceMode::Light:
            use(false);
            return;
        case AppearanceMode::Dark:
            use(true);
            return;
        case AppearanceMode::Auto:
            break;
    }
    // Gives a palette before the desktop has answered. On a dark desktop the first run applies
    // light, then dark once the answer is in, and `changed` is emitted for both.
    use(_desktopDark);
    QPointer<Appearance> self(this);
    _workspace.readColorScheme([self](std::optional<bool> dark) {
        if (!self) {
            return;
        }
        // Stored even if the setting is no longer automatic by now, so the next switch to
        // automatic starts from this answer.
        self->_desktopDark = dark.value_or(false);  // no preference: light
        if (AppearanceModeFor(SettingString(self->_defaults, kAppearanceKey)) ==
            AppearanceMode::Auto) {
            self->use(self->_desktopDark);
        }
    });
}

void Appearance::use(bool dark) {
    // `_applied` lets the first call through even when it asks for light, which equals the initial
    // value of `_dark`.
    if (_applied && dark == _dark) {
        return;
    }
    const bool first = !_applied;
    _applied = true;
    _dark = dark;
    // Styles and palettes need a QApplication. Under a plain core application only the state and
    // the signal change.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (first) {
            QApplication::setStyle(QStringLiteral("Fusion"));
            // Under a palette of our own every new widget gets a palette of its own, and the style
            // keys its cached button images on it; Qt keeps every such key for good, even once
            // its image is dropped, so each page rebuilt for a float grew the process. Drawing
            // those few images again costs less than a gallery's refresh (bench/gallery.py).
            QPixmapCache::setCacheLimit(0);
        }
        QApplication::setPalette(dark ? DarkPalette() : LightPalette());
    }
    // Emitted after the palette is set, so a receiver that reads the application palette finds the
    // new one.
    emit changed(dark);
}
