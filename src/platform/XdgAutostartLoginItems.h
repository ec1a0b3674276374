#pragma once

#include "platform/LoginItemService.h"

/// The login item as an XDG autostart entry: a desktop file in the autostart folder whose Exec
/// line starts the running executable.
class XdgAutostartLoginItems final : public LoginItemService {
  public:
    /// Manages the entry in `autostartFolder`, starting `executable` (default: this program).
    explicit XdgAutostartLoginItems(QString autostartFolder, QString executable = {});

    /// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static QString defaultFolder();

    LoginItemStatus status() override;
    MaybeError registerItem() override;
    MaybeError unregisterItem() override;
    /// Opens the autostart folder in the desktop's file manager.
    bool openSettings() override;

    /// The entry's full path.
    QString entryPath() const;

  private:
    QString _folder;
    QString _executable;
};

/// The program path as one argument of a desktop entry's Exec key, quoted and escaped.
QString DesktopEntryExecArgument(const QString& program);
/// True when a desktop entry's text hides it (Hidden=true in its [Desktop Entry] group).
bool DesktopEntryIsHidden(const QByteArray& text);
