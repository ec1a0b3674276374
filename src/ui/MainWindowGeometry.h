#pragma once

#include <QRect>
#include <QSize>

#include <vector>

/// Width of the open sidebar.
inline constexpr int kSidebarWidth = 212;

/// The natural sizes of the main window's small views, which the frame places around.
struct MainWindowParts {
    QSize heading{120, 24};
    QSize newButton{110, 28};
    QSize footer{160, 16};
    QSize sidebarButton{28, 24};
    QSize resident{120, 16};
    QSize version{40, 14};
    QSize nav{178, 300};
};

/// Where the main window's views sit in its content area (y down).
struct MainWindowFrames {
    QRect sidebar;
    QRect nav;
    QRect scroll;
    QRect heading;
    QRect newButton;
    QRect footer;
    QRect sidebarButton;
    QRect resident;
    QRect version;
};

/// Places the main window's views in a content area of that size with the sidebar at that width
/// (212 open, 0 collapsed).
MainWindowFrames MainWindowGeometry(QSize content, int sidebarWidth = kSidebarWidth,
                                    const MainWindowParts& parts = {});

/// The document area's size and the page's frame in it.
struct DocumentFit {
    int margin = 0;
    QSize document;
    QRect content;
};

/// Vertical spacing between the views of a page.
inline constexpr int kPageSpacing = 13;

/// The page's left and right margin for a visible width: 64 from 680 points up, else 26.
int DocumentMargin(int visibleWidth);
/// The width the page's views get for a visible width.
int DocumentContentWidth(int visibleWidth);
/// Sizes the document for the visible area of the scroll view and the heights of the page's
/// views (each counts at least 1), stacked with `spacing` between them.
DocumentFit FitDocument(QSize visible, const std::vector<int>& heights, int spacing = kPageSpacing);
