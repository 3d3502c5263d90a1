/*
 * Chooses which stack of an event to show and turns its frames into readable names and places. The
 * counting of unsymbolicated frames goes through frames(), so it describes the same stack the user
 * sees.
 */
#include "OrvaneHarnessCore/Sentry/SentryEventDetail.h"

#include <algorithm>

namespace orvane {

namespace {

// Tells whether a function name says nothing useful: absent, blank after trimming spaces and tabs,
// a placeholder, or a bare address such as "0x1f3a".
bool isBlankFunction(const std::optional<QString> &function)
{
    if (!function) return true;
    qsizetype begin = 0;
    qsizetype end = function->size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(function->at(begin))) ++begin;
    while (end > begin && blank(function->at(end - 1))) --end;
    const QStringView name = QStringView(*function).mid(begin, end - begin);
    return name.isEmpty() || name == QLatin1String("<redacted>") || name == QLatin1String("<unknown>") || name.startsWith(QLatin1String("0x"));
}

} // namespace

QString SentryFrame::symbol() const
{
    // Placeholders are not filtered here, so a frame may show "<redacted>" while isSymbolicated()
    // is false.
    if (function && !function->isEmpty()) return *function;
    if (address) return *address;
    return QStringLiteral("<unknown>");
}

std::optional<QString> SentryFrame::location() const
{
    if (file && !file->isEmpty()) return line ? *file + QLatin1Char(':') + QString::number(*line) : *file;
    if (package) return package->section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return module;
}

bool SentryFrame::isSymbolicated() const
{
    // A file name is enough even when the function is blank.
    return !(isBlankFunction(function) && (!file || file->isEmpty()));
}

QList<SentryFrame> SentryEventDetail::frames() const
{
    for (const SentryException &exception : exceptions)
        if (!exception.frames.isEmpty()) return exception.frames;
    return eventFrames.isEmpty() ? threadFrames : eventFrames;
}

bool SentryEventDetail::framesFromException() const
{
    // Uses the same test as the loop in frames(), and the two must stay in step for the answer to
    // match the stack returned.
    return std::any_of(exceptions.begin(), exceptions.end(), [](const SentryException &e) { return !e.frames.isEmpty(); });
}

qsizetype SentryEventDetail::unsymbolicatedFrameCount() const
{
    const QList<SentryFrame> stack = frames();
    return std::count_if(stack.begin(), stack.end(), [](const SentryFrame &frame) { return !frame.isSymbolicated(); });
}

} // namespace orvane
