#pragma once
#include <QtCore/QString>

namespace orvane {

namespace ConsolePresentation {

inline constexpr qsizetype tablePreviewLimit = 4096;

// The text cut after `limit` Unicode scalars, with a note appended when it was cut.
QString preview(const QString &text, qsizetype limit);

} // namespace ConsolePresentation

} // namespace orvane
