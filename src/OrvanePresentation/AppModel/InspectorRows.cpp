/*
 * Turns what a live debugger reports into the inspector's rows, giving each row its id and filling
 * in text where a detail is missing.
 */
#include "OrvanePresentation/AppModel/InspectorRows.h"

namespace orvane {

InspectorThread InspectorThread::live(const DebugThread &thread) { return InspectorThread{thread.id, thread.name, std::nullopt}; }

InspectorFrame InspectorFrame::live(const DebugFrame &frame)
{
    return InspectorFrame{frame.id, frame.name, frameLocation(frame.sourcePath, frame.line, frame.instructionPointer)};
}

InspectorScope InspectorScope::live(const DebugScope &scope) { return InspectorScope{scope.variablesReference, scope.name, scope.expensive}; }

InspectorVariable InspectorVariable::live(const DebugVariable &variable, std::int64_t reference, std::int64_t position)
{
    // The id joins the listed reference and the position, as in "12-3", so variables of the same
    // name under one reference still have distinct rows.
    return InspectorVariable{QString::number(reference) + QLatin1Char('-') + QString::number(position), variable.name, variable.value,
                             variable.type.value_or(QString()), variable.variablesReference};
}

QString frameLocation(const std::optional<QString> &sourcePath, const std::optional<std::int64_t> &line,
                      const std::optional<QString> &instructionPointer)
{
    if (sourcePath) return line ? *sourcePath + QLatin1Char(':') + QString::number(*line) : *sourcePath;
    if (instructionPointer) return *instructionPointer;
    return QStringLiteral("Source location unavailable");
}

} // namespace orvane
