#pragma once

#include <QString>

class FloatHandle;

/// What the menus and the My floats page show of one open float.
struct FloatSummary {
    QString name;    ///< the source's name
    QString symbol;  ///< "pause" while paused, else the symbol of the source's kind
    bool paused = false;
    bool hidden = false;
    bool clickThrough = false;  ///< clicks pass through it
};

/// Describes an open float; a float that is not an OVFloat has no name and no kind symbol.
FloatSummary SummarizeFloat(const FloatHandle& handle);
