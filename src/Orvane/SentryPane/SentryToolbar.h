#pragma once
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace orvane {

class AppSentry;
class OrvaneAppModel;
class OvButton;
class OvWorkingMark;

// The block above the Crashes pane's state page for a project with links: the project scope menu, the
// period and sort pickers, refresh, "Manage Sentry Projects…" and when the list was last checked. It
// keeps nothing of its own: it redraws from the model on every change and hands each choice to it.
class SentryToolbar final : public QWidget {
    Q_OBJECT
public:
    SentryToolbar(OrvaneAppModel &model, AppSentry &sentry, QUuid project, std::function<void()> manage, QWidget *parent = nullptr);

    // "All linked (3)", the one active link's Sentry project name, or "2 of 3".
    static QString scopeText(const QList<SentryProjectLink> &links, const QList<SentryProjectLink> &active,
                             const std::optional<QSet<QString>> &selected);
    // The scope after turning one link on or off, starting from the active links (not the stored choice).
    static QSet<QString> toggledScope(const QList<SentryProjectLink> &active, const QString &linkID, bool on);
    // Only https addresses are offered as links.
    static std::optional<QUrl> webAddress(const SentryProjectLink &link);
    // "Checked 14:05" and its tooltip, the whole date and time, in the user's locale.
    static QString checkedText(const QDateTime &checked);
    static QString checkedToolTip(const QDateTime &checked);

    QToolButton *scopeButton() const { return m_scope; }
    QMenu *scopeMenu() const { return m_menu; }
    QComboBox *periodPicker() const { return m_period; }
    QComboBox *sortPicker() const { return m_sort; }
    OvButton *refreshButton() const { return m_refresh; }
    OvWorkingMark *refreshMark() const { return m_busy; }
    OvButton *manageButton() const { return m_manage; }
    QLabel *checkedLabel() const { return m_checked; }

private:
    void redraw();
    void rebuildMenu(const QList<SentryProjectLink> &links, const QList<SentryProjectLink> &active, const std::optional<QSet<QString>> &selected);
    void choosePeriod(int index);
    void chooseSort(int index);

    OrvaneAppModel &m_model;
    QPointer<AppSentry> m_sentry;
    const QUuid m_project;
    std::function<void()> m_openManager;

    QToolButton *m_scope = nullptr;
    QMenu *m_menu = nullptr;
    QComboBox *m_period = nullptr;
    QComboBox *m_sort = nullptr;
    OvButton *m_refresh = nullptr;
    OvWorkingMark *m_busy = nullptr;
    OvButton *m_manage = nullptr;
    QLabel *m_checked = nullptr;
};

} // namespace orvane
