/*
 * Puts windows into display order: first those found in a stacking list, by position, then the
 * rest by title, so that "Page 9" comes before "Page 10". Position and title are looked up once
 * per window, and the sort works on those keys alone. The title order comes from
 * CompareGalleryNames(), which walks both strings in step and takes a whole run of digits at a
 * time.
 */
#include "picking/GalleryWindowOrder.h"

#include "core/SharedHelpers.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The digits starting at `from`, without leading zeros; `from` moves past them.
QStringView DigitRun(const QString& text, qsizetype& from) {
    // The last zero of a run stays, so "000" gives "0" and not an empty view, while "007" gives
    // "7".
    while (from < text.size() && text[from] == u'0' && from + 1 < text.size() &&
           text[from + 1].isDigit()) {
        ++from;
    }
    const qsizetype start = from;
    while (from < text.size() && text[from].isDigit()) {
        ++from;
    }
    return QStringView(text).mid(start, from - start);
}

}  // namespace

// Written out rather than left to QCollator: without ICU it ignores numeric mode.
int CompareGalleryNames(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const QStringView left = DigitRun(a, i);
            const QStringView right = DigitRun(b, j);
            // Without leading zeros the longer run is the larger number, so 9 against 10 is
            // settled by length, and runs too long for an integer type still compare correctly.
            if (left.size() != right.size()) {
                return left.size() < right.size() ? -1 : 1;
            }
            if (const int order = left.compare(right); order != 0) {
                return order;
            }
            continue;
        }
        const char32_t left = a[i].toCaseFolded().unicode();
        const char32_t right = b[j].toCaseFolded().unicode();
        if (left != right) {
            return left < right ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    // Names equal so far, such as "a01" and "A1", still get a fixed order here; only identical
    // strings give 0.
    return a.compare(b);
}

std::vector<ShareableWindow> GalleryWindowOrder(std::vector<ShareableWindow> windows,
                                                const std::vector<WindowID>& stacking) {
    std::unordered_map<WindowID, std::size_t> index;
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        // If a number occurs twice, its first position is kept.
        index.try_emplace(stacking[i], i);
    }
    struct Keyed {
        ShareableWindow window;
        std::optional<std::size_t> index;
        QString title;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(windows.size());
    for (ShareableWindow& window : windows) {
        const auto found = index.find(window.windowID);
        std::optional<std::size_t> position;
        if (found != index.end()) {
            position = found->second;
        }
        // Read before the window is moved from on the next line.
        QString title = WindowTitle(window);
        keyed.push_back({std::move(window), position, std::move(title)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.index && b.index) {
            return *a.index < *b.index;
        }
        if (a.index || b.index) {
            return a.index.has_value();
        }
        return CompareGalleryNames(a.title, b.title) < 0;
    });
    std::vector<ShareableWindow> ordered;
    ordered.reserve(keyed.size());
    for (Keyed& k : keyed) {
        ordered.push_back(std::move(k.window));
    }
    return ordered;
}
