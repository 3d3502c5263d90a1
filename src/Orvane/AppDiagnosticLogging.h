#pragma once
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "OrvanePresentation/AppModel/FileReveal.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace orvane {

// Connects the program-wide logger to the opt-in diagnostic log: owns the writer, installs it as the
// logger's sink (every level but debug), publishes its status and performs the settings page's actions.
// Main thread only.
class AppDiagnosticLogging : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumFileBytes = 2'097'152;
    static constexpr double interval = 604'800; // one week

    // The writer over "diagnostics" in the data root, the standard user defaults (a private suite in a
    // design preview) and the system clock.
    AppDiagnosticLogging(const QString &storageRoot, bool preview, QObject *parent = nullptr);
    AppDiagnosticLogging(const QString &storageRoot, platform::UserDefaults defaults, DiagnosticLogWriter::Clock clock,
                         FileReveal reveal, QObject *parent = nullptr);
    ~AppDiagnosticLogging() override;

    const std::shared_ptr<DiagnosticLogWriter> &writer() const { return m_writer; }
    const DiagnosticLogWriter::Status &status() const { return m_status; }
    const std::optional<QString> &actionIssue() const { return m_actionIssue; }

    void setStatus(const DiagnosticLogWriter::Status &status);
    void setActionIssue(std::optional<QString> issue);
    // Publishes the writer's current status; each time the application becomes active.
    void refreshStatus();

    void setEnabled(bool enabled);
    void openFolder();
    void deleteLogs();
    // The program's version, channel and system, and its process, path and memory footprint.
    void recordEnvironment();
    // At quit: the last line, then the sink is removed and the writer stopped.
    void stop();

Q_SIGNALS:
    void statusChanged();
    void actionIssueChanged();

private:
    struct Link;

    std::optional<QString> m_actionIssue;
    std::shared_ptr<DiagnosticLogWriter> m_writer;
    DiagnosticLogWriter::Status m_status;
    FileReveal m_reveal;
    std::shared_ptr<Link> m_link;
    bool m_stopped = false;
};

} // namespace orvane
