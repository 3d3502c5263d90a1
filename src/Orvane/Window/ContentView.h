#pragma once
#include "Orvane/Components/InterfaceDefaults.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "OrvanePresentation/AppModel/WorkbenchValues.h"
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvane {

class AppGit;
class AppProjectDetails;
class AppProjectContent;
class AppSentry;
class AppSettingsView;
class AppTerminals;
class AppWorkspaceSync;
class DiagnosticsWorkbench;
class HostDirectoryBrowser;
class LaunchNoticeBanner;
class OrvaneAppModel;
class OvButton;
class OvColumnDivider;
class OvSurface;
class ProjectSidebar;
class ResizeDivider;
class WorkspaceHeader;
class WorkspaceNavigation;

// What the window's scene hands every view beside the model and the navigation.
struct ContentEnvironment {
    AppTerminals *terminals = nullptr;
    AppProjectContent *projectContent = nullptr;
    AppWorkspaceSync *workspaceSync = nullptr;
    AppSentry *sentry = nullptr;
    QObject *services = nullptr;
    AppGit *git = nullptr;
    AppProjectDetails *projectDetails = nullptr;
};

// The whole content of the main window: the project rail and the workspace column (header, launch bar,
// notices, run summary, recent runs or the first-project empty state, the diagnostics drawer), the
// settings page that replaces them, the run-artifact card, the card shown while quitting, and the sheet
// that asks for a folder on a controlled machine. It keeps only the rail width (in the user defaults)
// and the drawer height; everything else it reads from the models, and it tells the navigation state,
// the terminals and the notes what changed.
class ContentView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal drawerReveal READ drawerReveal WRITE setDrawerReveal)
public:
    static constexpr double defaultRailWidth = 220;
    static constexpr double narrowestRail = 180;
    static constexpr double widestRail = 360;
    // Tall enough for five Git change rows, or three rows of every debugger list, at 1400×900.
    static constexpr double initialDrawerHeight = 540;
    static constexpr double lowestDrawer = 260;
    // The main area above the drawer keeps at least this much for its scrolling content; when the
    // header and launch bar would leave less, they scroll with it.
    static constexpr int leastMainArea = 120;
    // The least of the main area beside a fixed launch bar.
    static constexpr int leastMainSliver = 24;
    // The widest the header, launch bar and main area's content grow; a wider column centres them.
    static constexpr int readableColumnWidth = 1200;
    // The side inset of that content in a column `width` wide: 24, or more to keep it readable.
    static int columnInset(int width);
    static constexpr int drawerAnimationMilliseconds = 160;
    static constexpr auto railWidthKey = "Orvane.projectRailWidth";

    ContentView(OrvaneAppModel &model, WorkspaceNavigation &navigation, std::optional<RemoteLaunchNotice> remoteNotice,
                std::function<void()> onRemoteNotice, AppSentry *hostSentry, ContentEnvironment environment, QWidget *parent = nullptr,
                platform::UserDefaults defaults = interfaceDefaults());
    ~ContentView() override;

    // A new remote-control notice and its action, as the scene renders again.
    void setRemoteNotice(const std::optional<RemoteLaunchNotice> &notice, std::function<void()> onRemoteNotice);

    // min(W − 681, 360), never below 180.
    static double largestRailWidth(double width);
    // The stored width raised to 180, then lowered to the largest width.
    static double shownRailWidth(double stored, double width);
    // H − 280, never below `lowest` (260, or more when the drawer's pane needs more).
    static double largestDrawerHeight(double height, double lowest = lowestDrawer);
    // The stored height within [lowest, largest]: the drawer never shrinks below what its pane needs.
    static double shownDrawerHeight(double stored, double height, double lowest = lowestDrawer);
    // Without an error none; the active run's own message is not repeated.
    static std::optional<QString> shownError(const OrvaneAppModel &model);
    // The target of the run the feedback is about, else "Run " and the first 8 characters of its id.
    static QString artifactTitle(const OrvaneAppModel &model, const QString &sessionID);

    double storedRailWidth() const;
    double shownRailWidth() const;
    double diagnosticsHeight() const { return m_diagnosticsHeight; }
    double shownDrawerHeight() const;
    // 260, or the height the drawer's band, tab strip and shown pane need at least.
    double lowestDrawerHeight() const;
    // Whether the header scrolls with the main area, as it does when the window is too short to keep it
    // above; the launch bar stays above the main area unless even it does not fit beside the drawer.
    bool headerScrolls() const { return m_headerScrolls; }
    bool launchBarScrolls() const { return m_launchBarScrolls; }
    QScrollArea *mainArea() const { return m_scroll; }
    // The terminal tab this window shows at this moment.
    std::optional<QUuid> visibleTerminalID() const;

    // The parts, for the scene and the tests.
    QStackedWidget *pages() const { return m_pages; }
    QWidget *workspacePage() const { return m_workspace; }
    AppSettingsView *settingsView() const { return m_settings; }
    ProjectSidebar *rail() const { return m_rail; }
    OvColumnDivider *railDivider() const { return m_railDivider; }
    WorkspaceHeader *header() const { return m_header; }
    LaunchNoticeBanner *banner() const { return m_banner; }
    QWidget *errorNotice() const { return m_errorNotice; }
    QWidget *emptyState() const { return m_emptyState; }
    OvButton *emptyAddButton() const { return m_emptyAdd; }
    QWidget *drawer() const { return m_drawer; }
    ResizeDivider *drawerDivider() const { return m_drawerDivider; }
    QPropertyAnimation *drawerAnimation() const { return m_drawerAnimation; }
    OvSurface *artifactCard() const { return m_artifactCard; }
    QLabel *artifactTitleLabel() const { return m_artifactTitle; }
    OvSurface *quittingCard() const { return m_quittingCard; }
    QLabel *quittingHeadline() const { return m_quittingHeadline; }
    HostDirectoryBrowser *hostFolderSheet() const { return m_hostSheet; }

    // Where the run panes go; empty in this build.
    QWidget *launchBarSlot() const { return m_launchBarSlot; }
    QWidget *runSummarySlot() const { return m_runSummarySlot; }
    QWidget *recentRunsSlot() const { return m_recentRunsSlot; }
    QWidget *workbenchSlot() const { return m_workbenchSlot; }
    DiagnosticsWorkbench *workbench() const { return m_workbench; }
    QWidget *artifactFeedbackSlot() const { return m_artifactFeedbackSlot; }

    qreal drawerReveal() const { return m_drawerReveal; }
    void setDrawerReveal(qreal reveal);

    // Tab and Shift+Tab: the focus moves to the next (previous) control a person can see, in the order
    // they read the window (the rail, the workspace column from its top, the drawer, the cards over
    // them), and a control in a scrolling area is scrolled into view. False when no control is left.
    bool moveFocus(bool next);
    // Whether Tab may stop on `widget`: it takes Tab focus and can be seen, whole once scrolled to (a tall
    // one in good part), neither cut away by what holds it nor, where it stands now, under a card; a
    // scroll area whose content has controls of its own is not one. One in a scrolling area is checked
    // for a card again where revealing it puts it.
    bool shownForKeyboard(QWidget *widget) const;
    // Whether a card lies over what can be seen of `widget`: any of a control, too much of a list or
    // text area to leave it a good part beside the card.
    bool coveredWhereItIs(QWidget *widget) const;
    // A control of the main area or drawer scrolled into view in every scrolling area around it.
    static void reveal(QWidget *widget);
    // The least of a control a scrolling area must be able to show for Tab to stop on it.
    static constexpr int leastScrolledExtent = 48;

protected:
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void relayout();
    void restyle();
    void placeCards();
    void placeHeader();

    void runChanged();
    void drawerOpenChanged();
    void sectionChanged();
    void projectChanged();
    void settingsOpenChanged();
    void reportVisibleTerminal(bool force);
    QList<QWidget *> focusBlocks() const;
    void focusChanged(QWidget *old, QWidget *now);
    // After the drawer changed panes with the keys in its old one: the keys go to its tab strip.
    void keepFocusInDrawer();
    // Where the focus goes back to: the control, or the one made again in its place under its name
    // (a list of runs is rebuilt as runs come and go).
    struct FocusPlace {
        QPointer<QWidget> widget;
        QString name;
        FocusPlace() = default;
        FocusPlace(QWidget *control) : widget(control), name(control ? control->objectName() : QString()) {}
    };
    // Gives the focus back to `preferred`, else `fallback`, as a key or a click left it.
    void handFocusBack(const FocusPlace &preferred, QWidget *fallback);

    void refreshProjectParts();
    void refreshErrorNotice();
    void refreshRunSummary();
    void refreshArtifactCard();
    void refreshQuitting();
    void refreshHostSheet();
    void note(const QString &action);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    std::optional<RemoteLaunchNotice> m_remoteNotice;
    std::function<void()> m_onRemoteNotice;
    QPointer<AppSentry> m_hostSentry;
    ContentEnvironment m_environment;
    platform::UserDefaults m_defaults;
    double m_diagnosticsHeight = initialDrawerHeight;

    // What the reactions compare with.
    std::optional<QString> m_seenSessionID;
    int m_seenState = -1;
    std::optional<QString> m_seenStopDescription;
    bool m_seenDrawerOpen = false;
    WorkbenchSelection m_seenSection = WorkbenchSelection::console();
    std::optional<QUuid> m_seenProject;
    bool m_seenSettingsOpen = false;
    std::optional<QUuid> m_seenVisibleTerminal;
    bool m_reportedVisibleTerminal = false;
    std::optional<qint64> m_seenFeedbackID;
    // Where the focus was last in the workspace, and outside its drawer: where it goes back to when
    // Settings, or the drawer holding the focus, closes.
    QPointer<QWidget> m_lastWorkspaceFocus;
    QPointer<QWidget> m_lastMainFocus;
    FocusPlace m_settingsReturn;
    FocusPlace m_drawerReturn;
    // The drawer height beside which a scrolling launch bar was last brought into view.
    int m_launchBarShownBeside = -1;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_workspace = nullptr;
    AppSettingsView *m_settings = nullptr;
    ProjectSidebar *m_rail = nullptr;
    OvColumnDivider *m_railDivider = nullptr;
    QWidget *m_column = nullptr;
    WorkspaceHeader *m_header = nullptr;
    QWidget *m_headerSlot = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QVBoxLayout *m_mainStack = nullptr;
    int m_columnInset = 24;
    void applyColumnInset();
    bool m_headerScrolls = false;
    bool m_launchBarScrolls = false;
    QWidget *m_launchBarSlot = nullptr;
    QScrollArea *m_scroll = nullptr;
    LaunchNoticeBanner *m_banner = nullptr;
    QWidget *m_errorHolder = nullptr;
    QPointer<QWidget> m_errorNotice;
    std::optional<QString> m_errorShown;
    QWidget *m_runSummarySlot = nullptr;
    QWidget *m_emptyState = nullptr;
    OvButton *m_emptyAdd = nullptr;
    QWidget *m_recentRunsSlot = nullptr;
    QWidget *m_drawer = nullptr;
    QWidget *m_drawerBand = nullptr;
    ResizeDivider *m_drawerDivider = nullptr;
    QWidget *m_workbenchSlot = nullptr;
    DiagnosticsWorkbench *m_workbench = nullptr;
    QPropertyAnimation *m_drawerAnimation = nullptr;
    qreal m_drawerReveal = 0;
    OvSurface *m_artifactCard = nullptr;
    QLabel *m_artifactTitle = nullptr;
    QWidget *m_artifactFeedbackSlot = nullptr;
    OvSurface *m_quittingCard = nullptr;
    QLabel *m_quittingHeadline = nullptr;
    QLabel *m_quittingCaption = nullptr;
    QPointer<HostDirectoryBrowser> m_hostSheet;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace orvane
