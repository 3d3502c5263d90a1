#pragma once
#include <QtCore/QString>

class QWidget;

namespace orvane {

// Help texts can hold outside text (names, paths, program output). Qt guesses HTML from a tooltip, so
// "<img src=…>" would load and draw a file: the widget keeps the plain text as its tooltip (and for
// accessibility) and shows it escaped.
void setPlainToolTip(QWidget *widget, const QString &text);

// The tooltip markup that shows `text` literally, line breaks kept.
QString plainToolTipMarkup(const QString &text);

} // namespace orvane
