#pragma once
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvane {

class ArtifactSymbolButton;
class ElidedLabel;
class OrvaneAppModel;
class OvSymbolView;

// One line under a run: the outcome of the last artifact action on that run (message, path, problems)
// when it is to be shown, else the run's log path with the home folder as "~", else nothing (and then
// the widget takes no room).
class ArtifactFeedback final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { nothing, feedback, logPath };

    // The main window's line: the last action's feedback, for whichever run it is about.
    explicit ArtifactFeedback(OrvaneAppModel &model, QWidget *parent = nullptr);
    // The line of one run; with `showStatus` false only ever its log path.
    ArtifactFeedback(OrvaneAppModel &model, QString sessionID, bool showStatus, QWidget *parent = nullptr);

    // The run the line is about now; none for the main window's line without a feedback.
    std::optional<QString> sessionID() const;
    // Another run for the same line.
    void setSessionID(const QString &sessionID);
    bool showStatus() const { return m_showStatus; }

    Shown shown() const { return m_shown; }
    // The parts, for the tests.
    QWidget *statusLine() const { return m_statusLine; }
    OvSymbolView *statusSymbol() const { return m_statusSymbol; }
    QLabel *messageLabel() const { return m_message; }
    ArtifactSymbolButton *dismissButton() const { return m_dismiss; }
    ElidedLabel *pathLabel() const { return m_path; }
    QList<QLabel *> issueLabels() const { return m_issues; }
    QWidget *logPathLine() const { return m_logLine; }
    ElidedLabel *logPathLabel() const { return m_logPath; }

    // Every occurrence of the home folder's path replaced by "~"; unchanged for an empty or root home.
    static QString abbreviatedPath(const QString &path, const QString &home);

private:
    void build();
    void refresh();
    void showFeedback();
    void showLogPath(const QString &path);

    OrvaneAppModel &m_model;
    std::optional<QString> m_sessionID; // none: follows the feedback
    const bool m_showStatus;
    Shown m_shown = Shown::nothing;

    QVBoxLayout *m_stack = nullptr;
    QWidget *m_feedbackBlock = nullptr;
    QWidget *m_statusLine = nullptr;
    OvSymbolView *m_statusSymbol = nullptr;
    QLabel *m_message = nullptr;
    ArtifactSymbolButton *m_dismiss = nullptr;
    ElidedLabel *m_path = nullptr;
    QWidget *m_issueBox = nullptr;
    QList<QLabel *> m_issues;
    QWidget *m_logLine = nullptr;
    ElidedLabel *m_logPath = nullptr;
};

} // namespace orvane
