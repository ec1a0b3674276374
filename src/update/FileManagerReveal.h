#pragma once

#include <QString>

/// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1
/// ShowItems on the session bus); where no file manager answers, opens its folder instead.
void RevealInFileManager(const QString& path);
