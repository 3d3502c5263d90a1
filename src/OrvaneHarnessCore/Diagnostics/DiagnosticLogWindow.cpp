#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWindow.h"

namespace orvane {

QString toString(DiagnosticLogWindow window)
{
    switch (window) {
    case DiagnosticLogWindow::last15Minutes: return QStringLiteral("last15Minutes");
    case DiagnosticLogWindow::last30Minutes: return QStringLiteral("last30Minutes");
    case DiagnosticLogWindow::last1Hour: return QStringLiteral("last1Hour");
    case DiagnosticLogWindow::last4Hours: return QStringLiteral("last4Hours");
    case DiagnosticLogWindow::last24Hours: return QStringLiteral("last24Hours");
    }
    return {};
}

std::optional<DiagnosticLogWindow> diagnosticLogWindowFromString(const QString &rawValue)
{
    for (DiagnosticLogWindow window : allDiagnosticLogWindows) {
        if (toString(window) == rawValue) return window;
    }
    return std::nullopt;
}

QString title(DiagnosticLogWindow window)
{
    switch (window) {
    case DiagnosticLogWindow::last15Minutes: return QStringLiteral("Last 15 minutes");
    case DiagnosticLogWindow::last30Minutes: return QStringLiteral("Last 30 minutes");
    case DiagnosticLogWindow::last1Hour: return QStringLiteral("Last 1 hour");
    case DiagnosticLogWindow::last4Hours: return QStringLiteral("Last 4 hours");
    case DiagnosticLogWindow::last24Hours: return QStringLiteral("Last 24 hours");
    }
    return {};
}

double duration(DiagnosticLogWindow window)
{
    switch (window) {
    case DiagnosticLogWindow::last15Minutes: return 900;
    case DiagnosticLogWindow::last30Minutes: return 1'800;
    case DiagnosticLogWindow::last1Hour: return 3'600;
    case DiagnosticLogWindow::last4Hours: return 14'400;
    case DiagnosticLogWindow::last24Hours: return 86'400;
    }
    return 0;
}

} // namespace orvane
