#pragma once

#include "platform/ShareableContent.h"

#include <QString>

#include <vector>

/// Compares two names as the user expects in a list: case ignored, digits by numeric value.
/// Negative, zero or positive, as strcmp.
int CompareGalleryNames(const QString& a, const QString& b);

/// The windows in the gallery's order: those in the stacking list (window numbers, front first)
/// by their place in it, then the others by their user-facing title.
std::vector<ShareableWindow> GalleryWindowOrder(std::vector<ShareableWindow> windows,
                                                const std::vector<WindowID>& stacking);
