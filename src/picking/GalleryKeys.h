#pragma once

#include <optional>
#include <vector>

/// One run of cards that the arrow keys move through: `count` cards, `columns` to a row.
struct CardSection {
    int count = 0;
    int columns = 1;
};

/// A card's place: its section and its index there.
struct CardPlace {
    int section = 0;
    int index = 0;
    bool operator==(const CardPlace&) const = default;
};

/// Where an arrow key (Qt::Key_Left, _Right, _Up or _Down) moves the choice from `from`, with the
/// sections stacked top to bottom. Left and right step through a section in reading order; up
/// and down keep the column, and past a section's first or last row go on to the nearest card of
/// the section above or below. Without a choice the first card is chosen. None when there are no
/// cards; `from` itself when the key leads nowhere.
std::optional<CardPlace> MoveCardChoice(const std::vector<CardSection>& sections,
                                        std::optional<CardPlace> from, int key);
