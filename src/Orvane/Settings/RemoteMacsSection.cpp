#include "Orvane/Settings/RemoteMacsSection.h"

#include "Orvane/Account/AccountSections.h"
#include "Orvane/App/ZembraServices.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Settings/SettingsParts.h"
#include "TavrinAccount/AccountModel.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

using Badge = OvStatusBadge::Kind;

Badge badgeKind(const RemoteMacListState &state)
{
    switch (state.value()) {
    case RemoteMacListState::Case::connecting: return Badge::active;
    case RemoteMacListState::Case::onNetwork: return Badge::success;
    case RemoteMacListState::Case::reconnecting: return Badge::warning;
    default: return Badge::fault;
    }
}

// Refreshes and connections outlive the page: they belong to the controller.
void startRefresh(OrvaneRemote *remote)
{
    remote->launchOwnedTask([remote](platform::Cancellation) { return remote->refreshMacs(); });
}

void startConnect(OrvaneRemote *remote, const RemoteMacRow &row)
{
    remote->launchOwnedTask([remote, row](platform::Cancellation) { return remote->connect(row); });
}

// A line of the row that the user may select and copy.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RemoteDeviceRow::RemoteDeviceRow(OrvaneRemote &remote, const RemoteMacRow &row, QWidget *parent) : QWidget(parent), m_remote(remote), m_row(row)
{
    setObjectName(QStringLiteral("remote-device-") + row.deviceID);
    setAccessibleName(row.title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *title = selectable(settingsText(row.title, SettingsTextKind::emphasis, this));
    title->setObjectName(QStringLiteral("remote-device-title"));
    names->addWidget(title);
    auto *detail = selectable(settingsText(row.detail(), SettingsTextKind::small, this));
    detail->setObjectName(QStringLiteral("remote-device-detail"));
    detail->setVisible(!row.detail().isEmpty());
    names->addWidget(detail);
    header->addLayout(names, 1);
    header->addSpacing(12);
    const auto badge = [this, header](const QString &text, Badge kind) {
        auto *shown = new OvStatusBadge(text, kind, this);
        header->addWidget(shown, 0, Qt::AlignTop);
        m_badges << shown;
        return shown;
    };
    if (row.isSelf) badge(QStringLiteral("This Computer"), Badge::neutral);
    else if (row.isPad()) badge(QStringLiteral("iPad"), Badge::neutral);
    if (row.online) setPlainToolTip(badge(QStringLiteral("Online"), Badge::success), QStringLiteral("Online status can be about 15 seconds behind."));
    else badge(QStringLiteral("Offline"), Badge::neutral);
    const bool approved = remote.record().isApproved(row.deviceID);
    if (!row.isSelf && approved) badge(QStringLiteral("Approved"), Badge::success);
    column->addLayout(header);

    // This computer's row offers nothing to do.
    if (row.isSelf) return;
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    if (row.canConnect()) {
        const bool connecting = remote.connectingDeviceID() == row.deviceID;
        // While connecting, a progress mark leads the button's label, 8 apart.
        auto *face = new QHBoxLayout;
        face->setSpacing(8);
        if (connecting) {
            m_connecting = new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::small);
            face->addWidget(m_connecting, 0, Qt::AlignVCenter);
        }
        m_connect = new OvButton(connecting ? QStringLiteral("Connecting\u2026") : QStringLiteral("Connect"), OvActionRole::secondary, false, this);
        m_connect->setObjectName(QStringLiteral("remote-connect-") + row.deviceID);
        m_connect->setAccessibleName((connecting ? QStringLiteral("Connecting to ") : QStringLiteral("Connect to ")) + row.title);
        // An offline Mac stays connectable: the controller says what happens.
        m_connect->setEnabled(remote.controlledDeviceID() != row.deviceID && !remote.connectingDeviceID());
        connect(m_connect, &QAbstractButton::clicked, this, [this] { startConnect(&m_remote, m_row); });
        face->addWidget(m_connect, 0, Qt::AlignVCenter);
        actions->addLayout(face);
    } else {
        m_hint = settingsText(QStringLiteral("Connect from this iPad. Approve it here before you leave this computer."), SettingsTextKind::small, this);
        m_hint->setObjectName(QStringLiteral("remote-device-hint"));
        actions->addWidget(m_hint, 1, Qt::AlignVCenter);
    }
    if (!approved) {
        // Approval is given here and never withdrawn here.
        m_approve = new OvButton(QStringLiteral("Approve"), OvActionRole::quiet, false, this);
        m_approve->setObjectName(QStringLiteral("remote-approve-") + row.deviceID);
        connect(m_approve, &QAbstractButton::clicked, this, [this] { m_remote.approve(m_row); });
        actions->addWidget(m_approve, 0, Qt::AlignVCenter);
    }
    if (!m_hint) actions->addStretch(1);
    column->addLayout(actions);
}

QStringList RemoteDeviceRow::badges() const
{
    QStringList texts;
    for (const OvStatusBadge *badge : m_badges) texts << badge->text();
    return texts;
}

RemoteMacsSettings::RemoteMacsSettings(ZembraServices &services, QWidget *parent)
    : RemoteMacsSettings(services.remote(), services.account(), services.preview(), {}, parent)
{
}

RemoteMacsSettings::RemoteMacsSettings(OrvaneRemote &remote, tavrin::AccountModel &account, bool preview, std::function<void()> refresh,
                                       QWidget *parent)
    : QWidget(parent), m_remote(remote), m_account(account), m_preview(preview), m_refreshList(std::move(refresh)),
      m_shownState(remote.listState())
{
    if (!m_refreshList) m_refreshList = [remote = &m_remote] { startRefresh(remote); };
    setObjectName(QStringLiteral("settings-remote"));
    m_column = settingsColumn(this);

    auto *self = settingsCard(this, 16);
    self->setObjectName(QStringLiteral("remote-this-computer"));
    m_refresh = new OvButton(QStringLiteral("Refresh"), OvActionRole::secondary, false);
    m_refresh->setObjectName(QStringLiteral("remote-refresh"));
    m_refresh->setEnabled(m_remote.mode() == OrvaneRemote::Mode::live);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_refreshList(); });
    self->addContent(new OvSectionHeading(QStringLiteral("This Computer"), m_refresh, self));
    auto *stateLine = new QHBoxLayout;
    stateLine->setSpacing(12);
    m_badge = new OvStatusBadge(QString(), Badge::fault, self);
    m_badge->setObjectName(QStringLiteral("remote-connection-state"));
    stateLine->addWidget(m_badge, 0, Qt::AlignTop);
    m_state = selectable(settingsText(QString(), SettingsTextKind::primary, self));
    m_state->setObjectName(QStringLiteral("remote-state-line"));
    stateLine->addWidget(m_state, 1);
    // Remote control over the loopback stand-in reaches copies on this computer only.
    m_testNetwork = new OvStatusBadge(QStringLiteral("Local test network"), Badge::neutral, self);
    m_testNetwork->setObjectName(QStringLiteral("remote-test-network"));
    m_testNetwork->setToolTip(QStringLiteral("Remote control runs over a loopback network that reaches copies of Orvane on this computer only."));
    m_testNetwork->setVisible(m_remote.localTestNetwork());
    stateLine->addWidget(m_testNetwork, 0, Qt::AlignTop);
    self->contentLayout()->addLayout(stateLine);
    m_hosting = settingsSwitch(
        QStringLiteral("Allow remote control"), [remote = &m_remote] { return remote->hostingEnabled(); },
        [remote = &m_remote](bool on) { remote->setHostingEnabled(on); }, self);
    m_hosting->setObjectName(QStringLiteral("remote-hosting-switch"));
    self->addContent(m_hosting);
    m_hostingUnavailable = settingsText(OrvaneRemote::noEngineText, SettingsTextKind::small, self);
    m_hostingUnavailable->setObjectName(QStringLiteral("remote-hosting-unavailable"));
    self->addContent(m_hostingUnavailable);
    // Approval lets the other device run commands as this user, so the text says so.
    m_explanation = settingsText(QStringLiteral("A Mac or iPad you approve can operate this computer's projects, builds, terminals, and Git, and run "
                                                "commands as you. An iPad does not host projects."),
                                 SettingsTextKind::small, self);
    m_explanation->setObjectName(QStringLiteral("remote-hosting-explanation"));
    self->addContent(m_explanation);
    m_disconnect = new OvButton(QStringLiteral("Disconnect"), OvActionRole::secondary, false, self);
    m_disconnect->setObjectName(QStringLiteral("remote-disconnect"));
    connect(m_disconnect, &QAbstractButton::clicked, this, [this] { m_remote.disconnect(); });
    self->contentLayout()->addWidget(m_disconnect, 0, Qt::AlignLeft);
    m_column->addWidget(self);

    m_signIn = settingsCard(this, 12);
    m_signIn->setObjectName(QStringLiteral("remote-sign-in"));
    m_signIn->addContent(settingsText(QStringLiteral("Sign in to see Macs on this account."), SettingsTextKind::body, m_signIn));
    m_signInRow = new QWidget(m_signIn);
    auto *signInLayout = new QHBoxLayout(m_signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    m_signInControl = new SignInWithAppleControl(m_account, m_signInRow);
    signInLayout->addWidget(m_signInControl);
    m_signIn->addContent(m_signInRow);
    m_column->addWidget(m_signIn);

    m_devices = settingsCard(this, 12);
    m_devices->setObjectName(QStringLiteral("remote-devices"));
    m_devices->addContent(new OvSectionHeading(QStringLiteral("Devices on this account"), nullptr, m_devices));
    m_empty = settingsText(QStringLiteral("Macs and iPads appear here when they are signed in and running Orvane."), SettingsTextKind::small, m_devices);
    m_empty->setObjectName(QStringLiteral("remote-devices-empty"));
    m_devices->addContent(m_empty);
    m_column->addWidget(m_devices);

    for (auto signal : {&OrvaneRemote::noticeChanged, &OrvaneRemote::hostingEnabledChanged, &OrvaneRemote::controlledDeviceIDChanged})
        connect(&m_remote, signal, this, &RemoteMacsSettings::refreshState);
    connect(&m_remote, &OrvaneRemote::listStateChanged, this, &RemoteMacsSettings::listStateChanged);
    for (auto signal : {&OrvaneRemote::rowsChanged, &OrvaneRemote::recordChanged, &OrvaneRemote::controlledDeviceIDChanged,
                        &OrvaneRemote::connectingDeviceIDChanged})
        connect(&m_remote, signal, this, &RemoteMacsSettings::refreshRows);
    for (auto signal : {&tavrin::AccountModel::accountChanged, &tavrin::AccountModel::statusChanged})
        connect(&m_account, signal, this, &RemoteMacsSettings::refreshSignIn);
    refreshState();
    refreshSignIn();
    refreshRows();
}

RemoteDeviceRow *RemoteMacsSettings::row(const QString &deviceID) const
{
    for (RemoteDeviceRow *shown : m_rows)
        if (shown->row().deviceID == deviceID) return shown;
    return nullptr;
}

void RemoteMacsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming on screen, not a window returning from the task bar.
    if (event->spontaneous()) return;
    m_shownState = m_remote.listState();
    m_refreshList();
}

void RemoteMacsSettings::listStateChanged()
{
    const RemoteMacListState before = std::exchange(m_shownState, m_remote.listState());
    refreshState();
    if (isVisible() && m_shownState.isOnNetwork() && !before.isOnNetwork()) m_refreshList();
}

void RemoteMacsSettings::refreshState()
{
    const RemoteMacListState &state = m_remote.listState();
    const bool sample = m_remote.mode() == OrvaneRemote::Mode::sample;

    delete m_notice;
    m_notice = nullptr;
    const std::optional<QString> &text = m_remote.notice();
    const bool fresh = text && text != m_noticeShown;
    m_noticeShown = text;
    if (text) {
        m_notice = new OvNotice(*text, false, false, std::nullopt, {}, this);
        m_notice->setObjectName(QStringLiteral("remote-notice"));
        m_column->insertWidget(0, m_notice);
        // A new message at the top of a page scrolled down (a Connect at the foot of a long list) is
        // brought into view once it has its place.
        if (fresh) bringIntoView(m_notice);
    }
    m_badge->setText(state.badgeTitle());
    m_badge->setKind(badgeKind(state));
    m_state->setText(state.displayText());
    refreshStateLine();
    {
        const QSignalBlocker blocker(m_hosting);
        m_hosting->setChecked(m_remote.hostingEnabled());
    }
    // Without an engine nothing could listen: the switch says why it cannot be turned on.
    m_hosting->setEnabled(!m_remote.engineMissing());
    m_hostingUnavailable->setVisible(m_remote.engineMissing());
    m_disconnect->setVisible(m_remote.controlledDeviceID().has_value());
    // Off the network the list would be stale or empty; the made-up rows always show.
    m_devices->setVisible(sample || state.isConnectionState());
}

void RemoteMacsSettings::bringIntoView(QWidget *widget)
{
    QPointer<QScrollArea> scroll;
    for (QWidget *up = parentWidget(); up && !scroll; up = up->parentWidget()) scroll = qobject_cast<QScrollArea *>(up);
    if (!scroll) return;
    QTimer::singleShot(0, widget, [scroll, widget] {
        if (!scroll) return;
        // The page's layout is done first, so that the notice has its final place.
        if (QWidget *page = scroll->widget(); page && page->layout()) page->layout()->activate();
        scroll->ensureWidgetVisible(widget, 0, 0);
    });
}

void RemoteMacsSettings::refreshSignIn()
{
    m_signIn->setVisible(!m_account.isSignedIn() && m_remote.mode() == OrvaneRemote::Mode::live);
    refreshStateLine();
    const bool unconfigured = m_account.status() && !m_account.status()->accountConfigured;
    m_signInRow->setEnabled(!m_preview && !unconfigured);
}

void RemoteMacsSettings::refreshStateLine()
{
    // The sign-in card below already asks for the sign-in: the state says it once, there.
    const bool signInShown = !m_signIn->isHidden();
    m_state->setVisible(!(signInShown && m_remote.listState().value() == RemoteMacListState::Case::signInToSeeMacs));
}

void RemoteMacsSettings::refreshRows()
{
    // The row holding the focus (its Connect just pressed, say) is built again: the focus goes to the
    // new one, not to whatever the window would hand it to next.
    std::optional<QString> focusedDevice;
    QWidget *focused = QApplication::focusWidget();
    for (RemoteDeviceRow *old : m_rows)
        if (focused && (focused == old || old->isAncestorOf(focused))) focusedDevice = old->row().deviceID;
    // A row can go while its own button's click is being handled.
    for (RemoteDeviceRow *old : std::exchange(m_rows, {})) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    QVBoxLayout *list = m_devices->contentLayout();
    for (const RemoteMacRow &row : m_remote.rows()) {
        auto *shown = new RemoteDeviceRow(m_remote, row, m_devices);
        list->addWidget(shown);
        m_rows << shown;
    }
    m_empty->setVisible(m_remote.rows().isEmpty());
    if (focusedDevice) {
        RemoteDeviceRow *again = row(*focusedDevice);
        QWidget *target = again && again->connectButton() && again->connectButton()->isEnabled() ? static_cast<QWidget *>(again->connectButton()) : again;
        // A disabled Connect cannot hold the focus; its row keeps it until the attempt ends.
        if (!target) target = this;
        target->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace orvane
