#pragma once
#include "Orvane/Components/OvStatusBadge.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "OrvanePresentation/AppModel/AppRunStatus.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace orvane {

class ElidedLabel;
class OrvaneAppModel;
class OvButton;
class OvSymbolView;

// One recorded run in a list: what ran, on which device, when, and how it ended or what it does now;
// clicking it calls the list's action, and its copy button copies the run's log path without opening
// the run.
class RunHistoryRow : public QWidget {
    Q_OBJECT
public:
    // `context` is the list it stands in ("history" or "recent"); it is part of the identifiers.
    RunHistoryRow(OrvaneAppModel &model, const ConsoleSessionSummary &session, bool selected, const QString &context,
                  bool showsProject, std::function<void()> action, QWidget *parent = nullptr);

    // What a row shows of a run, from its summary and, while it is registered, its status row.
    struct Values {
        bool isLive = false;
        bool needsAttention = false;
        QString outcome;
        QString title;
        QString configuration;
        QString details;
        // How long a run that is no longer live took, when its record has both times.
        std::optional<QString> duration;
        QString symbol;
        OvStatusBadge::Kind badge = OvStatusBadge::Kind::neutral;
        bool operator==(const Values &) const = default;
    };
    static Values values(const ConsoleSessionSummary &session, const std::optional<AppRunStatus> &status, bool isLive,
                         bool showsProject);
    // The mark of a recorded run that is neither live nor needs attention.
    static QString symbol(RunDisplay::OutcomeKind kind);
    // The project file's name without its extension.
    static QString projectName(const QString &container);
    // "session-<id>" in the history, "recent-session-<id>" elsewhere.
    static QString identifier(const QString &context, const QString &sessionID);
    static QString buttonIdentifier(const QString &context, const QString &sessionID);
    static QString copyIdentifier(const QString &context, const QString &sessionID);
    static QString accessibilityLabel(const ConsoleSessionSummary &session, const QString &outcome,
                                      const QLocale &locale = QLocale::system(),
                                      const QTimeZone &zone = QTimeZone::systemTimeZone());
    static QString copyHelp(const std::optional<QUrl> &location);

    const ConsoleSessionSummary &session() const { return m_session; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    const Values &shown() const { return m_values; }
    QAbstractButton *button() const { return m_button; }
    OvButton *copyButton() const { return m_copy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshCopy();
    void restyle();

    OrvaneAppModel &m_model;
    const ConsoleSessionSummary m_session;
    bool m_selected;
    const QString m_context;
    const bool m_showsProject;
    std::function<void()> m_action;
    Values m_values;

    QAbstractButton *m_button;
    OvSymbolView *m_icon;
    QLabel *m_title;
    QLabel *m_configuration;
    ElidedLabel *m_details;
    QLabel *m_time;
    QLabel *m_duration;
    OvStatusBadge *m_badge;
    OvButton *m_copy;
};

} // namespace orvane
