/*
 * Keeps the row's height fixed at its size hint.
 */
#include "ui/PreferenceRow.h"

PreferenceRow::PreferenceRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
