/*
 * Copies the state of an open float into a plain value, taking the name and symbol from its source
 * if it is an OVFloat that has one.
 */
#include "ui/FloatSummary.h"

#include "core/SharedHelpers.h"
#include "floats/OVFloat.h"

FloatSummary SummarizeFloat(const FloatHandle& handle) {
    FloatSummary summary;
    summary.hidden = handle.hidden();
    summary.clickThrough = handle.clickThrough();
    if (const auto* floating = dynamic_cast<const OVFloat*>(&handle)) {
        summary.paused = floating->paused();
        if (floating->source()) {
            summary.name = floating->source()->name();
            summary.symbol = KindIcon(floating->source()->kind());
        }
    }
    // Comes last so that it replaces the symbol of the kind.
    if (summary.paused) {
        summary.symbol = QStringLiteral("pause");
    }
    return summary;
}
