/*
 * Works out from sizes alone where the main window's views sit and how large the scrolled document
 * is. It touches no widget and keeps no state, so callers measure first and apply the rectangles
 * afterwards. One margin rule feeds both the content width and the document fit, which keeps the
 * two in agreement.
 */
#include "ui/MainWindowGeometry.h"

#include <algorithm>

namespace {

// A rectangle of that size whose vertical centre is `centreY`.
QRect CentredOn(int x, int centreY, QSize size) {
    return QRect(x, centreY - size.height() / 2, size.width(), size.height());
}

}  // namespace

MainWindowFrames MainWindowGeometry(QSize content, int sidebarWidth, const MainWindowParts& parts) {
    const int w = content.width();
    const int h = content.height();
    MainWindowFrames f;
    f.sidebar = QRect(0, 0, sidebarWidth, h);
    f.nav = QRect(20, 76, parts.nav.width(), parts.nav.height());
    // Leaves 65 above and 49 below: 1020 by 720 with a 212 sidebar gives 808 by 606.
    f.scroll = QRect(sidebarWidth, 65, std::max(0, w - sidebarWidth), std::max(0, h - 65 - 49));
    f.heading = QRect(QPoint(sidebarWidth + 22, 18), parts.heading);
    const int headingCentre = f.heading.top() + parts.heading.height() / 2;
    f.newButton = CentredOn(w - 10 - parts.newButton.width(), headingCentre, parts.newButton);
    // The x ignores sidebarWidth, so the button stays put when the sidebar collapses.
    f.sidebarButton = CentredOn(174, headingCentre, parts.sidebarButton);
    f.footer = QRect(f.scroll.left() + (f.scroll.width() - parts.footer.width()) / 2,
                     h - 19 - parts.footer.height(), parts.footer.width(), parts.footer.height());
    f.resident = QRect(QPoint(23, h - 27 - parts.resident.height()), parts.resident);
    const int residentCentre = f.resident.top() + parts.resident.height() / 2;
    f.version = CentredOn(sidebarWidth - 20 - parts.version.width(), residentCentre, parts.version);
    return f;
}

int DocumentMargin(int visibleWidth) {
    return visibleWidth >= 680 ? 64 : 26;
}

int DocumentContentWidth(int visibleWidth) {
    return std::max(visibleWidth - 2 * DocumentMargin(visibleWidth), 160);
}

DocumentFit FitDocument(QSize visible, const std::vector<int>& heights, int spacing) {
    int total = 0;
    for (int height : heights) {
        // Counts one spacing too many, taken off the content height below: heights 30 and 40 with
        // spacing 13 total 96, leaving 83.
        total += std::max(height, 1) + spacing;
    }
    DocumentFit fit;
    fit.margin = DocumentMargin(visible.width());
    fit.document = QSize(std::max(visible.width(), 200), std::max(40 + total, visible.height()));
    fit.content =
        QRect(fit.margin, 18, DocumentContentWidth(visible.width()), std::max(total - spacing, 1));
    return fit;
}
