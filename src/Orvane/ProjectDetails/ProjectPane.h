#pragma once
#include "Orvane/Components/InterfaceDefaults.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/ProjectDetails/VersionEditor.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "OrvanePresentation/ProjectDetails/ProjectDetailsState.h"
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvane {

class AppProjectDetails;
class DependencyList;
class OrvaneAppModel;
class OvButton;
class OvColumnDivider;
class OvEmptyState;
class OvSegmentedControl;
class OvValueField;
class WorkspaceNavigation;

struct ProjectPaneTiming {
    // Changes of the model are drawn at most once in this time (offers arrive in many small batches).
    std::chrono::milliseconds frame{16};
};

// The project details pane of the drawer: deployment targets, the targets table with its version and
// Swift editing, and the dependency list with its update controls, for the selected project. It reads
// the project when shown; the drawer makes a new one for every project. Two columns from 900 px wide,
// the settings column as wide as the user last dragged it ("Orvane.projectSettingsWidth").
class ProjectPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto settingsWidthKey = "Orvane.projectSettingsWidth";

    using Timing = ProjectPaneTiming;

    ProjectPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppProjectDetails &details, QWidget *parent = nullptr,
                platform::UserDefaults defaults = interfaceDefaults(), Timing timing = Timing());
    ~ProjectPane() override;

    ProjectDetailsState detailsState() const;
    Toolchain toolchain() const;
    // The stored column width; 470 when missing or not a finite number.
    double storedSettingsColumn() const;
    bool twoColumns() const { return m_twoColumns; }
    // The settings column as shown in two columns.
    double settingsColumn() const { return m_column; }

    const std::optional<ProjectUpdateConfirmation> &confirmation() const { return m_confirmation; }
    QMessageBox *alert() const { return m_alert; }
    const std::optional<QString> &editingVersion() const { return m_editingVersion; }
    VersionEditor *versionEditor() const { return m_editor; }
    // How many dependency rows and target grids were built, for the benchmark and the tests.
    int rowsBuilt() const;
    int targetGridsBuilt() const { return m_gridsBuilt; }
    // How many update cells were made again in kept rows, when their offer changed.
    int updateCellsBuilt() const;
    // The dependency list's keys, in order.
    QStringList lineKeys() const;
    // The line's widget while the list has made it (it makes those in and near the view).
    QWidget *lineWidget(const QString &key) const;
    DependencyList *dependencyList() const { return m_list; }
    // A change of the model waits to be drawn.
    bool redrawPending() const { return m_redraw.isActive(); }
    // The filter sits on its own row under the title.
    bool headerOnTwoRows() const { return m_headerTwoRows; }

    void refreshProject();
    void confirmUpdateAll();
    void requestUpdate(const ProjectDependency &dependency, bool major);
    void selectFilter(const QString &filter);
    void openVersionEditor(const QString &targetID);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct TargetGridKey {
        QList<TargetDetails> targets;
        bool showVersion = false;
        bool showSwift = false;
        bool operator==(const TargetGridKey &) const = default;
    };

    void build();
    void scheduleRedraw();
    void redraw();
    void restyle();
    void relayout();
    void placeHeader();
    // Whether the banners changed.
    bool drawBanners(const ProjectDetailsState &state);
    void drawDeployment(const ProjectDetailsState &state);
    void drawTargets(const ProjectDetailsState &state);
    void drawDependencies(const ProjectDetailsState &state, const OfferTally &tally);
    void drawHeaderControls(const ProjectDetailsState &state, const OfferTally &tally);
    // The snapshot's dependency ids by position, made once per snapshot.
    const QHash<QString, qsizetype> &dependencyIndex(const ProjectDetailsState &state);
    QList<OvMenuOption> menu(const QList<SettingOption> &options);
    void applyChange(const SettingChange &change);
    void saveVersion(const QMap<QString, QString> &values, bool together, const TargetDetails &target, const QList<TargetDetails> &peers);
    void presentConfirmation();
    // Every reading problem of the shown snapshot, one a line, in a dialog of its own.
    void presentIssueDetails();
    // Puts the scroll positions back, moved by `shift` (how far the banners moved the columns), and the
    // focus on the field the user was in, made again or enabled again.
    void keepPlace(const QList<std::pair<QScrollArea *, int>> &places, int shift);
    // Drops the room made below a column's content for a banner, and shows its scroll bar as needed.
    void giveRoomBack(QScrollArea *scroll);
    // Whether the settings field that has the focus shows its ring (the keys brought it there).
    void noteFocusRing(QWidget *focus);
    void storeSettingsColumn(double width);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    AppProjectDetails &m_details;
    platform::UserDefaults m_defaults;
    Timing m_timing;
    // The widest the dependency filter and the header's controls have been for the project shown.
    int m_widestFilter = 0;
    int m_widestControls = 0;
    QTimer m_redraw;
    QElapsedTimer m_sinceDraw;

    std::optional<ProjectDetailsState> m_drawn;
    bool m_drawing = false;
    // The settings field the user last put the focus in (its object name), while it is there.
    QString m_settingsFocus;
    bool m_settingsRing = false;
    // Where a redraw moved the focus when it disabled or removed the field that held it.
    QPointer<QWidget> m_focusMovedTo;
    QMetaObject::Connection m_focusWatch;
    // The project the pane shows; selecting it again changes nothing.
    std::optional<QUuid> m_project;
    std::optional<ProjectUpdateConfirmation> m_confirmation;
    // Why the last read of a project without a snapshot failed, shown on the unavailable page.
    std::optional<QString> m_unavailableReason;
    std::optional<QString> m_editingVersion;
    QPointer<QMessageBox> m_alert;
    QPointer<VersionEditor> m_editor;

    QVBoxLayout *m_root = nullptr;
    QWidget *m_banners = nullptr;
    QVBoxLayout *m_bannerLayout = nullptr;
    std::optional<std::tuple<std::optional<QString>, std::optional<QString>, bool, QStringList, QList<UnreadableSetting>>> m_bannerKey;
    QPointer<QDialog> m_issueDetails;
    QStackedWidget *m_states = nullptr;
    OvEmptyState *m_noProject = nullptr;
    QWidget *m_loading = nullptr;
    OvEmptyState *m_unavailable = nullptr;
    QWidget *m_content = nullptr;

    // Two columns.
    QWidget *m_columns = nullptr;
    QScrollArea *m_settingsScroll = nullptr;
    QVBoxLayout *m_settingsHolder = nullptr;
    OvColumnDivider *m_divider = nullptr;
    QScrollArea *m_dependencyScroll = nullptr;
    QVBoxLayout *m_dependencyHolder = nullptr;
    // One column.
    QScrollArea *m_singleScroll = nullptr;
    QVBoxLayout *m_singleHolder = nullptr;
    bool m_twoColumns = false;
    bool m_placed = false;
    double m_column = settingsColumnDefault;

    QWidget *m_settings = nullptr;
    QWidget *m_deploymentBody = nullptr;
    QVBoxLayout *m_deploymentLayout = nullptr;
    QList<std::pair<QPointer<OvValueField>, std::function<QList<SettingOption>()>>> m_menus;
    // What the deployment rows were last made from: platforms, targets, SDK versions, whether a change runs.
    std::optional<std::tuple<QList<PlatformDeployment>, QList<TargetDetails>, QMap<QString, QStringList>, bool>> m_deploymentKey;
    QList<QWidget *> m_lineOrder;
    QWidget *m_targetsBody = nullptr;
    QVBoxLayout *m_targetsLayout = nullptr;
    std::optional<TargetGridKey> m_gridKey;
    QList<TargetDetails> m_gridSource; // the targets as read that m_gridKey was sorted from
    // What the grid's menus were last made from: the targets and the SDK versions.
    std::optional<std::pair<QList<TargetDetails>, QMap<QString, QStringList>>> m_menuKey;
    QList<QPointer<QWidget>> m_editingFields;
    // The targets card's width at which every name and value shows whole.
    int m_gridWanted = 0;
    QLabel *m_footer = nullptr;

    QWidget *m_dependencies = nullptr;
    QLabel *m_dependencyTitle = nullptr;
    QHBoxLayout *m_headerTop = nullptr;
    QVBoxLayout *m_headerColumn = nullptr;
    OvSegmentedControl *m_filter = nullptr;
    QWidget *m_controls = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_statusMark = nullptr;
    OvButton *m_refresh = nullptr;
    OvButton *m_updateAll = nullptr;
    bool m_headerTwoRows = false;
    DependencyList *m_list = nullptr;
    QLabel *m_emptyDependencies = nullptr;
    // What the captions were last worked out from: the targets and the dependencies.
    std::optional<std::pair<QList<TargetDetails>, QList<ProjectDependency>>> m_shapeKey;
    // The dependencies the index and the direct count were made for.
    std::optional<QList<ProjectDependency>> m_indexed;
    std::optional<QHash<QString, qsizetype>> m_dependencyIndex;
    int m_directCount = 0;
    // What the listed lines were last made from: dependencies, targets, kind and filter.
    std::optional<std::tuple<QList<ProjectDependency>, QList<TargetDetails>, QString, QString>> m_linesKey;
    bool m_severalProjects = false;
    bool m_severalUsers = false;
    int m_gridsBuilt = 0;
};

} // namespace orvane
