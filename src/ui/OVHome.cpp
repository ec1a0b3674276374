/*
 * Paints the text and the tilted illustration of the start page by hand, while the creation cards
 * are child buttons laid over the lower part. The free functions turn a width into text size, card
 * frames and drawing scale. A resize moves the cards and a repaint draws the rest, both from the
 * current width. A click on a card runs through pick() to the choose closure, which receives the
 * card's kind.
 */
#include "ui/OVHome.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "ui/HomeText.h"
#include "ui/OVColor.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The limit is inclusive: 640 gives 23 and 639.5 gives 19.
int HomeHeadlineSize(double width) {
    return width >= 640 ? 23 : 19;
}

std::vector<QRectF> HomeCardFrames(double width, int count) {
    // Two cards and one gap fill the width exactly: at 700 each card is 344 wide, at x 0 and 356,
    // and the second ends at 700. A third frame would start at 712, past the right edge.
    const double cardWidth = (width - 12) / 2;
    std::vector<QRectF> frames;
    for (int i = 0; i < count; ++i) {
        frames.emplace_back(i * (cardWidth + 12), 199, cardWidth, 96);
    }
    return frames;
}

// Shrinks the drawing below 680 but does not enlarge it above: 510 gives 0.75, 900 gives 1.
double HomeIllustrationScale(double width) {
    return std::min(1.0, width / 680);
}

OVHome::OVHome(QWidget* parent) : QWidget(parent) {
    // The fixed vertical policy holds the view at the height of its size hint, which leaves 17
    // below the cards, since they end at 199 + 96 = 295.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (qint64 kind : CreationKinds()) {
        // The view owns each card as its Qt parent, so the pointers kept in _cards need no
        // deletion.
        auto* card = new OVSourceCard(kind, this);
        card->setObjectName(QStringLiteral("home-card-%1").arg(kind));
        connect(card, &QAbstractButton::clicked, this, [this, card] { pick(card); });
        _cards.push_back(card);
    }
}

void OVHome::setShortcuts(const QMap<qint64, QString>& shortcuts) {
    _shortcuts = shortcuts;
    for (OVSourceCard* card : _cards) {
        const auto found = _shortcuts.constFind(card->kind());
        // A kind missing from the map gets no text, which also clears a shortcut the card showed
        // before.
        card->setShortcut(found != _shortcuts.constEnd() ? std::optional<QString>(*found)
                                                         : std::nullopt);
    }
}

void OVHome::pick(const OVSourceCard* card) {
    // Calling an empty std::function throws, so a click before setChoose() has to do nothing.
    if (card != nullptr && _choose) {
        _choose(card->kind());
    }
}

void OVHome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // One frame is made per card, so frames[i] exists for every index of the loop.
    const std::vector<QRectF> frames = HomeCardFrames(width(), int(_cards.size()));
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        _cards[i]->setGeometry(frames[i].toRect());
    }
}

namespace {

// Fills and strokes a rounded rectangle in the painter's current coordinates.
void RoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                const QColor& stroke) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    // An invalid colour, such as a default QColor(), means no outline.
    if (stroke.isValid()) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
}

}  // namespace

void OVHome::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = this->palette();
    const bool dark = IsDarkPalette(palette);
    const double w = width();

    // The three text lines stay in roughly the left 55 percent, 385 of a 700 wide view, beside the
    // illustration.
    DrawHomeText(painter, T(QStringLiteral("Keep what matters in view")),
                 DesignFont(HomeHeadlineSize(w), QFont::Bold), LabelColor(palette),
                 QRectF(0, 70, 0.55 * w, 40));
    DrawHomeText(painter, T(QStringLiteral("Video, reference material, live dashboards")),
                 DesignFont(13, QFont::Medium), SecondaryLabelColor(palette),
                 QRectF(0, 118, 0.55 * w, 22));
    DrawHomeText(painter, T(QStringLiteral("Float a window, desktop, region, or display.")),
                 DesignFont(13, QFont::Normal), SecondaryLabelColor(palette),
                 QRectF(0, 139, 0.55 * w + 12, 32));

    const double s = HomeIllustrationScale(w);
    const auto colour = [dark](quint32 light, quint32 darkValue) {
        return OVColor(light, darkValue).forAppearance(dark);
    };

    // A source window, tilted back.
    painter.save();
    // Painter transforms apply to the shape in reverse order: it is rotated about its own origin,
    // then scaled, then moved. The anchor therefore stays 145 from the right edge at each scale.
    painter.translate(w - 145, 105);
    painter.scale(s, s);
    painter.rotate(-7);
    RoundedBox(painter, QRectF(-135, -84, 215, 154), 12, colour(0xE9EDF4, 0x24272C),
               colour(0x82ADE4, 0x35689C));
    for (double x : {-122.0, -114.0, -106.0}) {
        RoundedBox(painter, QRectF(x, -72, 4, 4), 2, colour(0xC4CBD5, 0x3F4650), QColor());
    }
    // Each bar starts 15 lower and is 15 shorter than the one before.
    const std::pair<double, double> bars[] = {{-48, 128}, {-33, 113}, {-18, 98}};
    for (const auto& [y, barWidth] : bars) {
        RoundedBox(painter, QRectF(-122, y, barWidth, 4), 2, colour(0xCDD4DF, 0x30353B), QColor());
    }
    painter.restore();

    // The float in front of it.
    const QColor accent = colour(0x2279DA, 0x1C77DA);
    // Painted second to overlap the source window; save and restore keep its tilt from adding to
    // the earlier one.
    painter.save();
    painter.translate(w - 111, 116);
    painter.scale(s, s);
    painter.rotate(4);
    RoundedBox(painter, QRectF(-103, -69, 205, 152), 11, colour(0xF6F8FC, 0x24272B),
               colour(0x78A6DB, 0x39679A));
    // The band runs from -102 to 101 inside a frame from -103 to 102, one unit short on both sides
    // so that the outline stays visible.
    painter.fillRect(QRectF(-102, -43, 203, 103), colour(0xDCE9F8, 0x26374C));
    DrawSymbol(painter, QStringLiteral("pip"), accent, QRectF(-94, -61, 15, 12));
    DrawHomeText(painter, QStringLiteral("Overpane"), DesignFont(9, QFont::DemiBold),
                 LabelColor(palette), QRectF(-74, -62, 70, 15));
    DrawSymbol(painter, QStringLiteral("pin"), accent, QRectF(86, -62, 9, 10));
    RoundedBox(painter, QRectF(-24, -7, 46, 35), 6, accent, QColor());
    DrawSymbol(painter, QStringLiteral("play.fill"), Qt::white, QRectF(-5, 2, 13, 16));
    DrawHomeText(painter, T(QStringLiteral("Always on top")), DesignFont(8, QFont::Normal),
                 SecondaryLabelColor(palette), QRectF(-93, 65, 140, 15));
    painter.restore();
}
