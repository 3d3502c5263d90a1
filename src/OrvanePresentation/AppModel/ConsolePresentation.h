#pragma once
#include <QtCore/QString>

namespace orvane {

namespace ConsolePresentation {

inline constexpr qsizetype tablePreviewLimit = 4096;

// The text cut after `limit` Unicode scalars, with a note appended when it was cut.
QString preview(const QString &text, qsizetype limit);

// The text with its control characters written out, as the transcript does, so that none is drawn
// raw: NUL as "\0", the others but tab and line feed as "\x" and two hex digits ("\x1b", "\x7f").
QString visibleControls(const QString &text);

} // namespace ConsolePresentation

} // namespace orvane
