#pragma once
#include "Orvane/Settings/SettingsCategory.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AppSentry;
class AppTerminals;
class AppWorkspaceSync;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class WorkspaceNavigation;
class ZembraServices;

// What the window hands the settings beside its model and navigation; a missing part leaves its
// category with a short explanation.
struct SettingsEnvironment {
    AppTerminals *terminals = nullptr;
    AppWorkspaceSync *workspaceSync = nullptr;
    AppSentry *sentry = nullptr;
    ZembraServices *services = nullptr;
};

// One category row of the sidebar: secondary with the accent mark while selected, quiet otherwise.
class SettingsTabButton;

// The settings page drawn over the window: the sidebar of categories and the selected category's title,
// summary and section, which scrolls on its own. It keeps no state: the selection and whether the page
// is open belong to the window's navigation.
class AppSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 248;
    static constexpr int contentWidth = 860;

    // `hostSentry`: the mirrored host's Sentry model while the window mirrors another machine.
    AppSettingsView(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry *hostSentry, SettingsEnvironment environment,
                    QWidget *parent = nullptr);

    void closeSettings();
    void select(SettingsCategory category);
    // The category before (-1) or after (1) `from` (the selected one by default), with keyboard focus
    // on its row.
    void selectAdjacent(int offset, std::optional<SettingsCategory> from = std::nullopt);
    // Puts the focus on the selected category's row, where the page's keys start.
    void focusCategories(Qt::FocusReason reason);
    // A window that controls another machine, not applying the host's state, on a category whose
    // settings live on the host.
    bool showsHostNotice() const;
    // The Sentry model the connections section shows.
    AppSentry *shownSentry() const;

    OvButton *backButton() const { return m_back; }
    OvButton *tabButton(SettingsCategory category) const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *summaryLabel() const { return m_summary; }
    // The scroll area of the category shown now, replaced whenever the category changes.
    QScrollArea *detailScroll() const { return m_scroll; }
    // The category's section inside it.
    QWidget *section() const { return m_section; }
    OvNotice *hostNotice() const { return m_hostNotice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshTabs();
    void rebuildDetail();
    QWidget *makeSection(SettingsCategory category, QWidget *parent);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    QPointer<AppSentry> m_hostSentry;
    SettingsEnvironment m_environment;
    OvButton *m_back;
    std::map<SettingsCategory, SettingsTabButton *> m_tabs;
    QLabel *m_title;
    QLabel *m_summary;
    QVBoxLayout *m_detail;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_section = nullptr;
    OvNotice *m_hostNotice = nullptr;
    std::optional<SettingsCategory> m_built;
};

} // namespace orvane
