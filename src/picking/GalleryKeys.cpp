/*
 * Moves the card choice for an arrow key through sections stacked top to bottom, skipping those
 * without cards. The function keeps no state: the caller passes the current place and gets the new
 * one. Positions are checked against the sections first, so a place left over from an earlier set
 * of cards still gives a valid result.
 */
#include "picking/GalleryKeys.h"

#include <Qt>

#include <algorithm>

namespace {

bool HasCards(const std::vector<CardSection>& sections, int section) {
    return section >= 0 && section < int(sections.size()) && sections[section].count > 0;
}

// The next section with cards from `section` in steps of `step`, or -1.
int NextWithCards(const std::vector<CardSection>& sections, int section, int step) {
    for (int s = section + step; s >= 0 && s < int(sections.size()); s += step) {
        if (sections[s].count > 0) {
            return s;
        }
    }
    return -1;
}

}  // namespace

std::optional<CardPlace> MoveCardChoice(const std::vector<CardSection>& sections,
                                        std::optional<CardPlace> from, int key) {
    // With no choice, or one in a section that is gone or empty, the key's direction is ignored
    // and the first card is chosen.
    if (!from || !HasCards(sections, from->section)) {
        // Starting at -1 makes the first step look at section 0.
        const int first = NextWithCards(sections, -1, 1);
        if (first < 0) {
            return std::nullopt;
        }
        return CardPlace{first, 0};
    }
    const CardSection& here = sections[from->section];
    const int columns = std::max(here.columns, 1);
    // The section may have shrunk since the choice was made; HasCards ensures that count - 1 is
    // not negative.
    const int index = std::clamp(from->index, 0, here.count - 1);
    const int column = index % columns;
    switch (key) {
        case Qt::Key_Left:
            return CardPlace{from->section, std::max(index - 1, 0)};
        case Qt::Key_Right:
            return CardPlace{from->section, std::min(index + 1, here.count - 1)};
        case Qt::Key_Down: {
            const int lastRow = (here.count - 1) / columns;
            if (index / columns < lastRow) {
                // A shorter last row: its last card is the one below.
                return CardPlace{from->section, std::min(index + columns, here.count - 1)};
            }
            const int below = NextWithCards(sections, from->section, 1);
            if (below < 0) {
                return CardPlace{from->section, index};
            }
            const CardSection& next = sections[below];
            // The column is cut to the next section's row width and card count: column 3 entering
            // 2 cards in 3 columns lands on index 1.
            return CardPlace{below,
                             std::min({column, std::max(next.columns, 1) - 1, next.count - 1})};
        }
        case Qt::Key_Up: {
            if (index >= columns) {
                return CardPlace{from->section, index - columns};
            }
            const int above = NextWithCards(sections, from->section, -1);
            if (above < 0) {
                return CardPlace{from->section, index};
            }
            const CardSection& previous = sections[above];
            const int across = std::max(previous.columns, 1);
            // Integer division before multiplying finds the last row's start: 7 cards in 3 columns
            // give 6 / 3 * 3 = 6. From column 2 the target 8 is then cut to the last card, 6.
            const int lastRowStart = (previous.count - 1) / across * across;
            return CardPlace{
                above, std::min(lastRowStart + std::min(column, across - 1), previous.count - 1)};
        }
        default:
            return CardPlace{from->section, index};
    }
}
