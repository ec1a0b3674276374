#pragma once

#include <QFile>
#include <QString>

#include <memory>

/// Opens a read-write file in the temporary folder that has no name: the system removes it when
/// it is closed, also when the process ends abnormally. Null with `error` set when it cannot be
/// made.
std::unique_ptr<QFile> OpenAnonymousFile(QString* error);
