#include "ui/Appearance.h"

#include "app/RegisteredDefaults.h"
#include "app/UserDefaults.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace {

const QString kPortalDestination = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
constexpr uint kPrefersDark = 1;

}  // namespace

AppearanceMode AppearanceModeFor(const QString& setting) {
    if (setting == QLatin1String("auto")) {
        return AppearanceMode::Auto;
    }
    if (setting == QLatin1String("light")) {
        return AppearanceMode::Light;
    }
    return AppearanceMode::Dark;
}

QPalette LightPalette() {
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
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
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

std::optional<uint> ParsePortalColorScheme(const QString& output) {
    static const QRegularExpression kNumber(QStringLiteral("uint32\\s+(\\d+)"));
    const QRegularExpressionMatch match = kNumber.match(output);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const uint value = match.captured(1).toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

PortalColorScheme::PortalColorScheme(QObject* parent) : QObject(parent) {}

PortalColorScheme::~PortalColorScheme() {
    ++_generation;
    for (QProcess* process : {_reading.data(), _monitor.data()}) {
        if (process != nullptr) {
            process->disconnect(this);
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void PortalColorScheme::read(std::function<void(bool dark)> answered) {
    const quint64 generation = ++_generation;
    if (_reading) {
        _reading->disconnect(this);
        _reading->kill();
        _reading->deleteLater();
    }
    auto* process = new QProcess(this);
    _reading = process;
    auto finish = [this, generation, process, answered](std::optional<uint> scheme) {
        if (generation != _generation) {
            return;  // a later read or the timeout answered already
        }
        ++_generation;
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->kill();
        }
        if (scheme) {
            follow();
        }
        if (answered) {
            answered(scheme == kPrefersDark);
        }
    };
    connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus) {
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        finish(code == 0 ? ParsePortalColorScheme(output) : std::nullopt);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(std::nullopt);  // no gdbus: no portal to ask
        }
    });
    QTimer::singleShot(_timeout, this, [finish] { finish(std::nullopt); });
    process->start(
        _program,
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         kPortalDestination, QStringLiteral("--object-path"), kPortalPath,
         QStringLiteral("--method"), QStringLiteral("org.freedesktop.portal.Settings.Read"),
         kAppearanceNamespace, kColorSchemeKey});
}

void PortalColorScheme::follow() {
    if (_monitor || !_changed) {
        return;
    }
    auto* monitor = new QProcess(this);
    _monitor = monitor;
    monitor->setProcessChannelMode(QProcess::SeparateChannels);
    connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor] {
        while (monitor->canReadLine()) {
            const QString line = QString::fromUtf8(monitor->readLine());
            if (!line.contains(QLatin1String("SettingChanged")) ||
                !line.contains(kAppearanceNamespace) || !line.contains(kColorSchemeKey)) {
                continue;
            }
            if (const std::optional<uint> scheme = ParsePortalColorScheme(line);
                scheme && _changed) {
                _changed(*scheme == kPrefersDark);
            }
        }
    });
    connect(monitor, &QProcess::finished, monitor, &QObject::deleteLater);
    monitor->start(
        _program, {QStringLiteral("monitor"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   kPortalDestination, QStringLiteral("--object-path"), kPortalPath});
}

Appearance::Appearance(UserDefaults& defaults, QObject* parent)
    : QObject(parent), _defaults(defaults), _portal(this) {
    QPointer<Appearance> self(this);
    _portal.setChanged([self](bool dark) {
        if (!self) {
            return;
        }
        self->_portalDark = dark;
        if (AppearanceModeFor(self->_defaults.stringForKey(kAppearanceKey)) ==
            AppearanceMode::Auto) {
            self->use(dark);
        }
    });
}

void Appearance::apply() {
    switch (AppearanceModeFor(_defaults.stringForKey(kAppearanceKey))) {
        case AppearanceMode::Light:
            use(false);
            return;
        case AppearanceMode::Dark:
            use(true);
            return;
        case AppearanceMode::Auto:
            break;
    }
    use(_portalDark);
    QPointer<Appearance> self(this);
    _portal.read([self](bool dark) {
        if (!self) {
            return;
        }
        self->_portalDark = dark;
        if (AppearanceModeFor(self->_defaults.stringForKey(kAppearanceKey)) ==
            AppearanceMode::Auto) {
            self->use(dark);
        }
    });
}

void Appearance::use(bool dark) {
    if (_applied && dark == _dark) {
        return;
    }
    const bool first = !_applied;
    _applied = true;
    _dark = dark;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (first) {
            QApplication::setStyle(QStringLiteral("Fusion"));
        }
        QApplication::setPalette(dark ? DarkPalette() : LightPalette());
    }
    emit changed(dark);
}
