#pragma once
#include "Orvane/Terminals/TerminalEmulatorView.h"
#include "OrvanePresentation/AppModel/DesignPalette.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvanePresentation/Terminals/TerminalProgressScan.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AgentTerminalViewHost;
class TerminalInputBridge;

// The terminal's shortcut note: the chord that gives the window the keyboard back from a program that
// takes every other key. The window binds it (View › Toggle Diagnostics): it closes the drawer and the
// focus goes back to the control that had it when the drawer opened.
inline constexpr char keyboardBackNote[] = "Keys go to the program. Ctrl+Shift+Y closes the panel and gives the keyboard back to the window.";
// The same, short enough for the terminal's header; the whole sentence is its tooltip.
inline constexpr char keyboardBackShortNote[] = "Ctrl+Shift+Y: keyboard back to the window";

// The controller of one tab's terminal view: owns the view and its input bridge, hands the terminal's
// output to it, and turns what the output reports (progress, program status, bells, links, clipboard
// writes) into the tab's status text and the terminals model's marks.
class AgentTerminalController final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype clipboardLimit = 1048576;

    AgentTerminalController(const QUuid &id, AppTerminals *terminals, QObject *parent = nullptr);
    ~AgentTerminalController() override;

    const QUuid &id() const { return m_id; }
    AgentTerminalViewHost &view() const { return *m_view; }
    TerminalInputBridge &input() const { return *m_input; }
    std::optional<QString> reportedStatus() const { return m_reportedStatus; }
    bool allowClipboardWrites() const { return m_allowClipboardWrites; }
    void setAllowClipboardWrites(bool allow);
    int outputGeneration() const { return m_outputGeneration; }
    const std::shared_ptr<TerminalProgressTracker> &progress() const { return m_progress; }
    const std::shared_ptr<TerminalFeedStamp> &feedStamp() const { return m_feedStamp; }

    // A new output generation: every indicator cleared; returns the generation.
    int resetOutputState();
    void reportWorking();
    void applyPalette(const DesignPalette &palette);
    // The sink of a starting terminal's output (the view restarted first).
    AppTerminals::OutputSink outputSink();

    static constexpr qint64 beepInterval = 200; // ms between two beeps
    // Replaced by tests: opening a link, the system beep and the monotonic clock in ms.
    std::function<void(const QUrl &)> openURL;
    std::function<void()> beep;
    std::function<qint64()> now;

    // The view's reports.
    void statusListChanged(const QList<TerminalEmulatorView::ProgramStatus> &list);
    void bell();
    void openLink(const QString &text);
    void clipboardWrite(const QByteArray &bytes);

Q_SIGNALS:
    void reportedStatusChanged();
    void allowClipboardWritesChanged();

private:
    void progressAnswer(int generation, bool working);

    const QUuid m_id;
    QPointer<AppTerminals> m_terminals;
    std::unique_ptr<TerminalInputBridge> m_input;
    std::unique_ptr<AgentTerminalViewHost> m_view;
    std::optional<QString> m_reportedStatus;
    bool m_allowClipboardWrites = false;
    std::shared_ptr<TerminalProgressTracker> m_progress = std::make_shared<TerminalProgressTracker>();
    std::shared_ptr<TerminalFeedStamp> m_feedStamp = std::make_shared<TerminalFeedStamp>();
    int m_outputGeneration = 0;
    bool m_progressWorking = false;
    bool m_statusWorking = false;
    std::optional<qint64> m_lastBeep;
};

} // namespace orvane
