#pragma once
#include <QtCore/QString>

#include <array>
#include <optional>

namespace orvane {

// The span of recent diagnostic log sent with a support report.
enum class DiagnosticLogWindow { last15Minutes, last30Minutes, last1Hour, last4Hours, last24Hours };

inline constexpr std::array<DiagnosticLogWindow, 5> allDiagnosticLogWindows = {
    DiagnosticLogWindow::last15Minutes, DiagnosticLogWindow::last30Minutes, DiagnosticLogWindow::last1Hour,
    DiagnosticLogWindow::last4Hours, DiagnosticLogWindow::last24Hours};

QString toString(DiagnosticLogWindow window);
// Only the five exact raw values make a window.
std::optional<DiagnosticLogWindow> diagnosticLogWindowFromString(const QString &rawValue);
// "Last 15 minutes" …
QString title(DiagnosticLogWindow window);
// In seconds.
double duration(DiagnosticLogWindow window);

} // namespace orvane
