/*
 * Parses a table of `"key" = "value";` entries into a hash. ParseStringsTable steers a
 * StringsReader through key, equals sign, value and semicolon, skipping space and comments before
 * each. A step that fails records a message with its line number and ends the loop, so the result
 * then holds both the error and the entries completed before it.
 */
#include "core/LocalizationStrings.h"

#include <optional>

namespace {

// A cursor over the text that knows its line, for error messages a translator can act on.
class StringsReader {
  public:
    explicit StringsReader(QString text) : _text(std::move(text)) {}

    bool atEnd() const { return _at >= _text.size(); }
    // The null character given at the end matches nothing the parser looks for, so expect() and
    // readString() fail there instead of reading past the text.
    QChar peek() const { return atEnd() ? QChar() : _text.at(_at); }
    int line() const { return _line; }
    const QString& error() const { return _error; }

    // Skips white space and comments; false (with an error) on an unterminated comment.
    bool skipSpace() {
        while (!atEnd()) {
            const QChar c = peek();
            if (c == QLatin1Char('\n')) {
                ++_line;
                ++_at;
            } else if (c.isSpace()) {
                ++_at;
            } else if (startsWith(QStringLiteral("//"))) {
                // Stops before the newline, which the next round consumes and counts.
                while (!atEnd() && peek() != QLatin1Char('\n')) {
                    ++_at;
                }
            } else if (startsWith(QStringLiteral("/*"))) {
                const int opened = _line;
                _at += 2;
                while (!atEnd() && !startsWith(QStringLiteral("*/"))) {
                    if (peek() == QLatin1Char('\n')) {
                        ++_line;
                    }
                    ++_at;
                }
                if (atEnd()) {
                    // The message should name the line where the comment starts; by now the count
                    // has reached the end of the text.
                    _line = opened;
                    return fail(QStringLiteral("the comment opened here is not closed"));
                }
                _at += 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Reads a quoted string, or an unquoted word of letters, digits and _.-$:
    std::optional<QString> readString() {
        // An unquoted word ends at the first character outside the set, so in `ok=yes;` the key is
        // "ok" and the value "yes".
        if (peek() != QLatin1Char('"')) {
            QString word;
            while (!atEnd() &&
                   (peek().isLetterOrNumber() || QStringLiteral("_.-$:").contains(peek()))) {
                word.append(peek());
                ++_at;
            }
            if (word.isEmpty()) {
                fail(QStringLiteral("expected a quoted string"));
                return std::nullopt;
            }
            return word;
        }
        const int opened = _line;
        ++_at;
        QString out;
        while (!atEnd()) {
            const QChar c = peek();
            ++_at;
            if (c == QLatin1Char('"')) {
                return out;
            }
            // A quoted string may run over several lines; the newline is counted and also stays in
            // the text.
            if (c == QLatin1Char('\n')) {
                ++_line;
            }
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            // A backslash as the very last character leaves nothing to escape, so the string
            // counts as unclosed.
            if (atEnd()) {
                break;
            }
            const QChar escaped = peek();
            ++_at;
            switch (escaped.unicode()) {
                case 'n':
                    out.append(QLatin1Char('\n'));
                    break;
                case 't':
                    out.append(QLatin1Char('\t'));
                    break;
                case 'r':
                    out.append(QLatin1Char('\r'));
                    break;
                case 'U':
                case 'u': {
                    bool ok = false;
                    const uint code = _text.mid(_at, 4).toUInt(&ok, 16);
                    // mid() returns less than four characters near the end of the text, and "41"
                    // alone would convert, so the length is tested too.
                    if (!ok || _text.mid(_at, 4).size() != 4) {
                        fail(QStringLiteral("a \\U escape needs four hexadecimal digits"));
                        return std::nullopt;
                    }
                    // Four digits make one UTF-16 unit: "\U00e9" is é, and a character above
                    // U+FFFF takes two escapes, one for each surrogate.
                    out.append(QChar(static_cast<char16_t>(code)));
                    _at += 4;
                    break;
                }
                default:  // \" \\ \' and any other escaped character stand for themselves
                    out.append(escaped);
                    break;
            }
        }
        _line = opened;  // point the translator at where the string starts
        fail(QStringLiteral("the string opened here is not closed"));
        return std::nullopt;
    }

    // Consumes the expected character; false (with an error) when another one is there.
    bool expect(QChar c) {
        if (peek() != c) {
            return fail(QStringLiteral("expected '%1'").arg(c));
        }
        ++_at;
        return true;
    }

  private:
    bool startsWith(const QString& s) const { return QStringView(_text).mid(_at).startsWith(s); }
    bool fail(const QString& why) {
        // The first error stays, because it names the place where reading went wrong.
        if (_error.isEmpty()) {
            _error = QStringLiteral("line %1: %2").arg(_line).arg(why);
        }
        return false;
    }

    QString _text;
    qsizetype _at = 0;
    int _line = 1;
    QString _error;
};

}  // namespace

StringsTableResult ParseStringsTable(const QByteArray& utf8) {
    QString text = QString::fromUtf8(utf8);
    // A byte order mark is neither white space nor part of a word, so one left in front would make
    // the first key fail.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    StringsReader reader(text);
    StringsTableResult result;
    // skipSpace() also returns true at the end of the text, so a complete table leaves the loop
    // here without an error.
    while (reader.skipSpace() && !reader.atEnd()) {
        std::optional<QString> key = reader.readString();
        if (!key || !reader.skipSpace() || !reader.expect(QLatin1Char('=')) ||
            !reader.skipSpace()) {
            break;
        }
        std::optional<QString> value = reader.readString();
        if (!value || !reader.skipSpace() || !reader.expect(QLatin1Char(';'))) {
            break;
        }
        // Reached only after the semicolon, so an entry cut off before it is not added. A repeated
        // key keeps its last value.
        result.entries.insert(*key, *value);
    }
    result.error = reader.error();
    return result;
}
