#pragma once
// The remote-control page of the settings: this computer's connection and hosting switch, the sign-in
// the device list needs, and the account's devices with Connect and Approve. Everything it shows is read
// from the remote-control controller and the account model; each control calls one of their operations.
#include "OrvanePresentation/Remote/RemoteMacList.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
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

// What one row of the device list shows: the device and what the controller and the saved approvals say
// of it.
struct RemoteDeviceLook {
    RemoteMacRow row;
    bool approved = false;       // for another device: its "Approved" badge, else its Approve button
    bool connecting = false;     // its Connect shows the attempt
    bool connectEnabled = false; // no attempt under way and not the Mac controlled now
    bool operator==(const RemoteDeviceLook &) const = default;
};

// The account's devices as the list shows them, in the controller's order. A new list or state changes
// the entries in place: a device that stays keeps its row, and only the rows whose look changed are
// reported changed.
class RemoteDeviceListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int deviceIDRole = Qt::UserRole + 1;

    explicit RemoteDeviceListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const RemoteDeviceLook &look(int row) const { return m_looks[row]; }
    const QList<RemoteDeviceLook> &looks() const { return m_looks; }
    // The entry of the device; -1 when it is not listed.
    int indexOf(const QString &deviceID) const;
    // The looks of the controller's rows now.
    static QList<RemoteDeviceLook> looksOf(const OrvaneRemote &remote);
    void setLooks(const QList<RemoteDeviceLook> &looks);

private:
    QList<RemoteDeviceLook> m_looks;
};

// One device of the account: title and detail, its badges and, for another device, its actions. A new
// look changes it in place.
class RemoteDeviceRow final : public QWidget {
    Q_OBJECT
public:
    RemoteDeviceRow(OrvaneRemote &remote, const RemoteDeviceLook &look, QWidget *parent = nullptr);

    const RemoteMacRow &row() const { return m_look.row; }
    const RemoteDeviceLook &look() const { return m_look; }
    void setLook(const RemoteDeviceLook &look);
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
    void placeBadges();
    void placeActions();

    OrvaneRemote &m_remote;
    RemoteDeviceLook m_look;
    QHBoxLayout *m_header;
    QLabel *m_title;
    QLabel *m_detail;
    QList<OvStatusBadge *> m_badges;
    QHBoxLayout *m_actions = nullptr;
    QHBoxLayout *m_face = nullptr;
    OvButton *m_connect = nullptr;
    OvWorkingMark *m_connecting = nullptr;
    OvButton *m_approve = nullptr;
    QLabel *m_hint = nullptr;
};

// The device list: every entry of the model has its place, and rows are made only for the entries in or
// near the part of the page that can be seen, so a list of a thousand devices costs what a screenful
// does. Rows move as the page scrolls; the row that holds the focus stays.
class RemoteDeviceList final : public QWidget {
    Q_OBJECT
public:
    RemoteDeviceList(OrvaneRemote &remote, RemoteDeviceListModel &model, QWidget *parent = nullptr);
    ~RemoteDeviceList() override;

    // The rows made now, in the list's order.
    QList<RemoteDeviceRow *> rows() const;
    RemoteDeviceRow *row(const QString &deviceID) const;
    // Where the entry's row is, in the list.
    QRect entryRect(int index) const;
    // Rows made per turn beyond the part seen.
    static constexpr int rowsMadeAhead = 8;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void entriesChanged();
    void looksChanged(const QModelIndex &from, const QModelIndex &to);
    int heightOf(const RemoteDeviceLook &look);
    void measure();
    void placeRows();
    void schedulePlacing();
    void watchAncestors();
    QRect seenPart() const;

    OrvaneRemote &m_remote;
    RemoteDeviceListModel &m_model;
    QHash<QString, RemoteDeviceRow *> m_made; // by device
    std::vector<int> m_tops;                  // of each entry, and the list's end
    QHash<qint64, int> m_heights;             // by the shape of a row, and the width where it wraps
    int m_measuredWidth = -1;
    QPointer<RemoteDeviceRow> m_sample; // the row measured, in no window and never shown
    QList<QPointer<QWidget>> m_watched;
    bool m_placingScheduled = false;
};

class RemoteMacsSettings final : public QWidget {
    Q_OBJECT
public:
    // `refresh` reloads the device list; the controller's refresh when empty. `preview` disables sign-in.
    RemoteMacsSettings(OrvaneRemote &remote, tavrin::AccountModel &account, bool preview, std::function<void()> refresh = {},
                       QWidget *parent = nullptr);
    RemoteMacsSettings(ZembraServices &services, QWidget *parent = nullptr);
    ~RemoteMacsSettings() override;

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
    // The devices listed, in the controller's order.
    RemoteDeviceListModel &devices() { return m_model; }
    RemoteDeviceList *deviceList() const { return m_list; }
    // The rows made now (those in or near view), in the controller's order.
    QList<RemoteDeviceRow *> rows() const;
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
    RemoteDeviceListModel m_model;
    RemoteDeviceList *m_list;
    RemoteMacListState m_shownState;
    std::optional<QString> m_noticeShown;
};

} // namespace orvane
