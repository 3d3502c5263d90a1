#pragma once
// The remote-control page of the settings: this computer's connection and hosting switch, the sign-in
// the device list needs, and the account's devices with Connect and Approve. Everything it shows is read
// from the remote-control controller and the account model; each control calls one of their operations.
#include "OrvanePresentation/Remote/RemoteMacList.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace tavrin {
class AccountModel;
}

namespace orvane {

class OrvaneRemote;
class OvButton;
class OvNotice;
class OvStatusBadge;
class OvSurface;
class OvWorkingMark;
class SignInWithAppleControl;
class ZembraServices;

// One device of the account: title and detail, its badges and, for another device, its actions.
class RemoteDeviceRow final : public QWidget {
    Q_OBJECT
public:
    RemoteDeviceRow(OrvaneRemote &remote, const RemoteMacRow &row, QWidget *parent = nullptr);

    const RemoteMacRow &row() const { return m_row; }
    // The texts of the badges shown, in order.
    QStringList badges() const;
    // Absent for this computer's row and for a device that cannot be connected to.
    OvButton *connectButton() const { return m_connect; }
    OvWorkingMark *connectingMark() const { return m_connecting; }
    // Absent once the device is approved and for this computer's row.
    OvButton *approveButton() const { return m_approve; }
    // The line that tells an iPad's user to connect from the iPad; absent otherwise.
    QLabel *hint() const { return m_hint; }

private:
    OrvaneRemote &m_remote;
    RemoteMacRow m_row;
    QList<OvStatusBadge *> m_badges;
    OvButton *m_connect = nullptr;
    OvWorkingMark *m_connecting = nullptr;
    OvButton *m_approve = nullptr;
    QLabel *m_hint = nullptr;
};

class RemoteMacsSettings final : public QWidget {
    Q_OBJECT
public:
    // `refresh` reloads the device list; the controller's refresh when empty. `preview` disables sign-in.
    RemoteMacsSettings(OrvaneRemote &remote, tavrin::AccountModel &account, bool preview, std::function<void()> refresh = {},
                       QWidget *parent = nullptr);
    RemoteMacsSettings(ZembraServices &services, QWidget *parent = nullptr);

    OvNotice *notice() const { return m_notice; }
    OvButton *refreshButton() const { return m_refresh; }
    OvStatusBadge *connectionBadge() const { return m_badge; }
    QLabel *stateLine() const { return m_state; }
    QCheckBox *hostingSwitch() const { return m_hosting; }
    QLabel *explanation() const { return m_explanation; }
    // Why the switch cannot be turned on, when this build has no engine; the line that says the network
    // is this computer's loopback test network, while it is.
    QLabel *hostingUnavailable() const { return m_hostingUnavailable; }
    OvStatusBadge *testNetworkBadge() const { return m_testNetwork; }
    OvButton *disconnectButton() const { return m_disconnect; }
    // The blocks as the user sees them; hidden ones stay in place.
    OvSurface *signInBlock() const { return m_signIn; }
    SignInWithAppleControl *signInControl() const { return m_signInControl; }
    OvSurface *devicesBlock() const { return m_devices; }
    QLabel *emptyHint() const { return m_empty; }
    // The rows shown now, in the controller's order.
    QList<RemoteDeviceRow *> rows() const { return m_rows; }
    RemoteDeviceRow *row(const QString &deviceID) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshState();
    void bringIntoView(QWidget *widget);
    void refreshSignIn();
    void refreshStateLine();
    void refreshRows();
    void listStateChanged();

    OrvaneRemote &m_remote;
    tavrin::AccountModel &m_account;
    const bool m_preview;
    std::function<void()> m_refreshList;
    QVBoxLayout *m_column;
    OvNotice *m_notice = nullptr;
    OvButton *m_refresh;
    OvStatusBadge *m_badge;
    QLabel *m_state;
    QCheckBox *m_hosting;
    QLabel *m_explanation;
    QLabel *m_hostingUnavailable;
    OvStatusBadge *m_testNetwork;
    OvButton *m_disconnect;
    OvSurface *m_signIn;
    QWidget *m_signInRow;
    SignInWithAppleControl *m_signInControl;
    OvSurface *m_devices;
    QLabel *m_empty;
    QList<RemoteDeviceRow *> m_rows;
    RemoteMacListState m_shownState;
    std::optional<QString> m_noticeShown;
};

} // namespace orvane
