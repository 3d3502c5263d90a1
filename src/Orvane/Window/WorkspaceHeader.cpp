/*
 * Shows the state of the app model and the navigation at the top of the workspace, and turns
 * clicks into navigation or model calls. Both widgets work by full refresh: a signal or a setter
 * leads to refresh(), which reads the current values again instead of taking them from the signal.
 * The header keeps its child widgets and updates them in place, whereas the banner replaces its
 * notice widget on every refresh. The remote notice is handed in through setters because neither
 * widget gets it from the model. Model and navigation are held by reference and must outlive the
 * widgets.
 */
#include "Orvane/Window/WorkspaceHeader.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

WorkspaceHeader::WorkspaceHeader(OrvaneAppModel &model, WorkspaceNavigation &navigation, std::optional<RemoteLaunchNotice> remoteNotice,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_remoteNotice(std::move(remoteNotice))
{
    setObjectName(QStringLiteral("workspace-header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = new ElidedLabel(QString(), Qt::ElideRight, this);
    m_title->setObjectName(QStringLiteral("workspace-title"));
    m_title->setFont(OvTheme::displayFont());
    m_tagline = new ElidedLabel(QString(), Qt::ElideMiddle, this);
    m_tagline->setObjectName(QStringLiteral("workspace-tagline"));
    m_tagline->setFont(OvTheme::captionFont());
    texts->addWidget(m_title);
    texts->addWidget(m_tagline);
    // The stretch factor of 1 gives spare width to the texts, which keeps the badge and buttons at
    // the trailing side; long texts are elided when space runs short.
    row->addLayout(texts, 1);

    m_spinner = new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::small);
    m_spinner->setObjectName(QStringLiteral("project-loading"));
    row->addWidget(m_spinner);
    m_badge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, this);
    m_badge->setObjectName(QStringLiteral("remote-computer-badge"));
    row->addWidget(m_badge);
    row->addStretch(0);

    m_history = new OvButton(QStringLiteral("History"), OvActionRole::quiet, false, this);
    m_history->setSymbol(QStringLiteral("clock.arrow.circlepath"));
    m_history->setObjectName(QStringLiteral("open-history-button"));
    row->addWidget(m_history);
    m_diagnostics = new OvButton(QStringLiteral("Diagnostics"), OvActionRole::quiet, false, this);
    m_diagnostics->setSymbol(QStringLiteral("rectangle.bottomthird.inset.filled"));
    m_diagnostics->setObjectName(QStringLiteral("toggle-diagnostics-button"));
    row->addWidget(m_diagnostics);

    connect(m_history, &QAbstractButton::clicked, this, [this] { m_navigation.show(WorkbenchSelection::history()); });
    // Works as a toggle: an open drawer is only closed and keeps its section, while a closed one
    // opens on the console through show(), which also leaves the settings.
    connect(m_diagnostics, &QAbstractButton::clicked, this, [this] {
        if (m_navigation.diagnosticsOpen())
            m_navigation.setDiagnosticsOpen(false);
        else
            m_navigation.show(WorkbenchSelection::console());
    });

    // The loop needs signals of one identical member-pointer type; a signal with other parameters
    // has to be connected on its own, like those below.
    for (const auto signal : {&OrvaneAppModel::selectedProjectIDChanged, &OrvaneAppModel::projectsChanged, &OrvaneAppModel::inspectionChanged,
                              &OrvaneAppModel::loadingProjectChanged})
        connect(&m_model, signal, this, &WorkspaceHeader::refresh);
    connect(&m_navigation, &WorkspaceNavigation::diagnosticsOpenChanged, this, &WorkspaceHeader::refresh);
    connect(&Appearance::current(), &Appearance::changed, this, &WorkspaceHeader::refresh);
    // Fills in the texts, colours and visibility once, as the children were created with empty
    // texts and no signal has arrived yet.
    refresh();
}

// Defined here and not in the header because converting ElidedLabel to QLabel needs the full
// class, which the header only forward-declares.
QLabel *WorkspaceHeader::titleLabel() const { return m_title; }

QString WorkspaceHeader::title(const OrvaneAppModel &model)
{
    const auto project = model.selectedProject();
    return project ? project->container.displayName() : QStringLiteral("Your workspace");
}

QString WorkspaceHeader::tagline(const OrvaneAppModel &model)
{
    const auto project = model.selectedProject();
    if (!project) return QStringLiteral("Build. Run. Keep the evidence.");
    const auto &inspection = model.inspection();
    // Without an inspection the count is 0, so a project that has not been inspected reads "0
    // targets · Xcode project"; exactly one target gives "1 target · Workspace" for a workspace.
    const qsizetype count = inspection ? inspection->targets.size() : 0;
    const QString noun = inspection && count == 1 ? QStringLiteral("target") : QStringLiteral("targets");
    const QString kind = project->container.kind == ProjectContainerKind::workspace ? QStringLiteral("Workspace") : QStringLiteral("Xcode project");
    // The two-argument arg() fills %2 and %3 in one pass, so neither text is searched for place
    // markers of the other.
    return QStringLiteral("%1 %2 · %3").arg(count).arg(noun, kind);
}

void WorkspaceHeader::setRemoteNotice(const std::optional<RemoteLaunchNotice> &notice)
{
    m_remoteNotice = notice;
    refresh();
}

void WorkspaceHeader::refresh()
{
    const OvTheme theme = OvTheme::current();
    const auto project = m_model.selectedProject();
    m_title->setFullText(title(m_model));
    // The label can be elided and shows just the name, so the tooltip carries the project's full
    // path.
    setPlainToolTip(m_title, project ? project->container.url.path() : QStringLiteral("Orvane workspace"));
    m_tagline->setFullText(tagline(m_model));
    // Starts from the label's present palette and replaces one colour. It is set on every refresh
    // because an appearance change arrives here too and brings a new theme.
    QPalette secondary = m_tagline->palette();
    secondary.setColor(QPalette::WindowText, theme.secondary());
    m_tagline->setPalette(secondary);
    m_spinner->setTheme(theme);
    m_spinner->setVisible(m_model.loadingProject());
    m_badge->setVisible(m_remoteNotice.has_value());
    // The badge text is touched only while a notice exists; without one the badge is hidden and
    // its former text does not matter.
    if (m_remoteNotice) m_badge->setText(m_remoteNotice->computerName);
    // The button stands out while the drawer is open, which is why diagnosticsOpenChanged is among
    // the connected signals.
    m_diagnostics->setRole(m_navigation.diagnosticsOpen() ? OvActionRole::secondary : OvActionRole::quiet);
}

LaunchNoticeBanner::LaunchNoticeBanner(OrvaneAppModel &model, std::optional<RemoteLaunchNotice> remote, std::function<void()> onRemote,
                                       QWidget *parent)
    : QWidget(parent), m_model(model), m_remote(std::move(remote)), m_onRemote(std::move(onRemote))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_model, &OrvaneAppModel::launchNoticeChanged, this, &LaunchNoticeBanner::refresh);
    refresh();
}

// Notice and callback are replaced together, so the button of the notice shown runs the action
// that came with it.
void LaunchNoticeBanner::setRemote(const std::optional<RemoteLaunchNotice> &remote, std::function<void()> onRemote)
{
    m_remote = remote;
    m_onRemote = std::move(onRemote);
    refresh();
}

void LaunchNoticeBanner::refresh()
{
    // Refresh can be reached from a click inside the notice itself, for example by dismissing it,
    // so the widget is deleted later and not while its handler may still be running. It is hidden
    // at once so that old and new are not seen together until then.
    if (m_notice) {
        m_notice->hide();
        m_notice->deleteLater();
        m_notice.clear();
    }
    OvNotice *notice = nullptr;
    if (m_remote) {
        // The button keeps its own copy of the callback, so a setRemote() call made during the
        // action cannot replace the function while it runs. An empty callback makes the button do
        // nothing.
        const auto perform = m_onRemote;
        notice = new OvNotice(m_remote->text, false, false, OvNotice::Action{m_remote->actionTitle, [perform] {
                                                                                 if (perform) perform();
                                                                             }},
                              {}, this);
        notice->setObjectName(m_remote->identifier);
    } else if (const auto &launch = m_model.launchNotice()) {
        OrvaneAppModel *model = &m_model;
        std::optional<OvNotice::Action> reveal;
        // The action exists only when the notice names a folder; otherwise reveal stays empty.
        if (launch->folder) reveal = OvNotice::Action{QStringLiteral("Show in File Manager"), [model] { model->launchNoticeFolder(); }};
        notice = new OvNotice(launch->text, launch->fault, launch->success, reveal, [model] { model->dismissLaunchNotice(); }, this);
        notice->setObjectName(QStringLiteral("launch-notice"));
    }
    if (notice) {
        layout()->addWidget(notice);
        m_notice = notice;
    }
    // Without a notice the whole banner hides, so it takes no room in a surrounding layout.
    setVisible(notice != nullptr);
}

} // namespace orvane
