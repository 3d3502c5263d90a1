#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orvane {

class AppSentry;
class OrvaneAppModel;
class OvEmptyState;
class WorkspaceNavigation;
struct SentryProjectState;

struct SentryPaneTiming {
    std::chrono::milliseconds refreshInterval{60000};
};

// The Crashes tab of the diagnostics drawer for the selected project. It keeps nothing of its own: on
// every change of the Sentry model it chooses its state page and notices again, and every control calls
// the model. The drawer makes a fresh pane for each selected project.
class SentryPane final : public QWidget {
    Q_OBJECT
public:
    SentryPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry &sentry, SentryPaneTiming timing = {},
               QWidget *parent = nullptr);
    ~SentryPane() override;

    // The page shown below the toolbar block and the notices.
    QString statePage() const;
    // What the refresh timer does on each interval: one unforced refresh while the window is active.
    void tick();

    // The name a project reads as: its container's file name without the extension.
    static QString displayName(const CatalogEntry &project);
    // "Results are incomplete." and the failure lines.
    static QString incompleteText(const QStringList &failures);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    void redraw();
    void redrawNotices();
    void appear();
    void connectionsChanged();
    std::optional<CatalogEntry> project() const;
    SentryProjectState state() const;

    OrvaneAppModel &m_model;
    QPointer<AppSentry> m_sentry;
    const std::optional<QUuid> m_projectID;
    bool m_appeared = false;

    QTimer *m_timer = nullptr;
    QWidget *m_notices = nullptr;
    QVBoxLayout *m_noticeLayout = nullptr;
    QStackedWidget *m_states = nullptr;
    QWidget *m_selectProject = nullptr;
    QWidget *m_signingIn = nullptr;
    OvEmptyState *m_connect = nullptr;
    OvEmptyState *m_choose = nullptr;
    QWidget *m_listDetail = nullptr;
    QLabel *m_detailTitle = nullptr;
};

} // namespace orvane
