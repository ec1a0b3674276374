#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

/// The entries of one strings table, or the reason the text is not one.
struct StringsTableResult {
    QHash<QString, QString> entries;  ///< key -> translation
    QString error;                    ///< empty when the whole text was read
};

/// Reads a strings table: UTF-8 text of `"key" = "value";` entries with \" \\ \n \t \r \'
/// and \Uxxxx escapes, and /* */ and // comments. Later entries replace earlier ones.
StringsTableResult ParseStringsTable(const QByteArray& utf8);
