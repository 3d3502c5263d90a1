/*
 * Shows this computer's remote-control state, a sign-in card and the account's devices, and lets
 * the user connect to or approve a device. Signals from OrvaneRemote drive it: the page redraws
 * its state card directly, and turns the controller's rows into looks that the model compares with
 * those it holds. The model's row signals then reach the list, which knows the height of each
 * entry but makes widgets just for entries near the seen part and for one holding the focus. The
 * device ID is the identity throughout. Clicks go back to the controller, whose next signals
 * update the page.
 */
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
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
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

// States without a case of their own count as a fault, so a state added later shows as one until
// it gets a case here.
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
    // The row is captured by value: the widget or model entry it came from may be gone or changed
    // while the task still runs.
    remote->launchOwnedTask([remote, row](platform::Cancellation) { return remote->connect(row); });
}

// A line of the row that the user may select and copy.
QLabel *selectable(QLabel *label)
{
    // With mouse selection alone QLabel takes the focus on a click but not from Tab, so such lines
    // add no stops between the controls.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A line of the row that keeps to one line and ends in "…" where it would not fit; the whole text is
// its accessible name and tool tip. Its size comes from the font alone: a selectable label would lay its
// text out as a document to answer it, which a list of many rows pays for in every row.
class OneLineText final : public QLabel {
public:
    OneLineText(SettingsTextKind kind, QWidget *parent) : QLabel(parent)
    {
        styleSettingsText(this, QString(), kind);
        setWordWrap(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Ignored lets the layout make the line narrower than its text, so a long title is cut
        // instead of widening the page.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setWhole(const QString &text)
    {
        // m_set tells the first call apart. m_whole starts empty, so a first empty text would
        // otherwise look unchanged and skip the setup below.
        if (text == m_whole && m_set) return;
        m_whole = text;
        m_set = true;
        setAccessibleName(text);
        fit();
        updateGeometry();
    }
    // Measured from the whole text, not from what is shown; otherwise a line once cut would ask
    // for its cut width and not grow back.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(m_whole) + 2, fontMetrics().height()); }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        // Without a width there is nothing to cut to, so the whole text is set until a resize
        // calls this again.
        const QString shown = width() > 0 ? fontMetrics().elidedText(m_whole, Qt::ElideRight, width()) : m_whole;
        // setText drops the user's selection and asks for a new layout, so it is called just when
        // the shown text differs.
        if (shown != text()) setText(shown);
        // The tool tip is there just while the line is cut; a line that fits has none.
        const QString tip = shown == m_whole ? QString() : m_whole;
        if (toolTip() != tip) setToolTip(tip);
    }
    QString m_whole;
    bool m_set = false;
};

// A widget the row no longer shows: out of its tree at once (so nothing finds it there), deleted once
// the event it may be handling is over.
void discard(QWidget *widget)
{
    // Null is accepted, so callers can hand over std::exchange(member, nullptr) without checking
    // whether the control was ever made.
    if (!widget) return;
    // Hidden before it loses its parent, because a widget without a parent counts as a window of
    // its own.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

RemoteDeviceListModel::RemoteDeviceListModel(QObject *parent) : QAbstractListModel(parent) {}

int RemoteDeviceListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of its entries, and those have no children.
    return parent.isValid() ? 0 : int(m_looks.size());
}

QVariant RemoteDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_looks.size()) return {};
    const RemoteDeviceLook &look = m_looks[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return look.row.title;
    if (role == deviceIDRole) return look.row.deviceID;
    return {};
}

int RemoteDeviceListModel::indexOf(const QString &deviceID) const
{
    // A linear search; -1 means that the device is not listed, which placeRows() relies on to drop
    // its row.
    for (int index = 0; index < m_looks.size(); ++index)
        if (m_looks[index].row.deviceID == deviceID) return index;
    return -1;
}

QList<RemoteDeviceLook> RemoteDeviceListModel::looksOf(const OrvaneRemote &remote)
{
    QList<RemoteDeviceLook> looks;
    looks.reserve(remote.rows().size());
    // Connect is enabled on a row when no attempt is running and the row is not the device being
    // controlled. With rows A and B and an attempt on A, A gets connecting true and enabled false,
    // and B gets false for both. With B controlled and no attempt, A is enabled and B is not.
    const std::optional<QString> &connecting = remote.connectingDeviceID();
    const std::optional<QString> &controlled = remote.controlledDeviceID();
    for (const RemoteMacRow &row : remote.rows())
        looks.append({row, remote.record().isApproved(row.deviceID), connecting == row.deviceID, controlled != row.deviceID && !connecting});
    return looks;
}

// Turns the held list into the given one with few, narrow signals, in the order remove, check
// order, then insert or change. Held A B C D and given A C E D with D altered: B is removed, A C D
// still ascend, E is inserted at 2, and dataChanged is sent for 3. Device IDs are taken to be
// unique within a list.
void RemoteDeviceListModel::setLooks(const QList<RemoteDeviceLook> &looks)
{
    // Devices no longer listed go, in runs from the end.
    QSet<QString> listed;
    for (const RemoteDeviceLook &look : looks) listed.insert(look.row.deviceID);
    // Goes backwards so that a removal does not shift the entries still to be looked at.
    for (int index = int(m_looks.size()) - 1; index >= 0;) {
        if (listed.contains(m_looks[index].row.deviceID)) {
            --index;
            continue;
        }
        // Widens the gap downwards. Held A X Y B with A and B listed: index 2 gives first 1, rows
        // 1 to 2 go in one signal, and the loop resumes at 0.
        int first = index;
        while (first > 0 && !listed.contains(m_looks[first - 1].row.deviceID)) --first;
        // A model must announce the range before its data changes and close it afterwards; views
        // read the row count in between these calls and after them.
        beginRemoveRows({}, first, index);
        m_looks.remove(first, index - first + 1);
        endRemoveRows();
        index = first - 1;
    }
    // Those that stay keep their order, or the list starts again.
    QHash<QString, int> kept;
    for (int index = 0; index < m_looks.size(); ++index) kept.insert(m_looks[index].row.deviceID, index);
    // The position in the old list of the last kept device met so far. Held A B C and given A C B:
    // last becomes 0, then 2, and B at 1 falls below it, so the list is reset.
    int last = -1;
    for (const RemoteDeviceLook &look : looks) {
        const auto found = kept.constFind(look.row.deviceID);
        if (found == kept.cend()) continue;
        if (*found < last) {
            beginResetModel();
            // A reset need not cost the row widgets: the list answers it as it does an insert and
            // finds its made rows again by device ID.
            m_looks = looks;
            endResetModel();
            return;
        }
        last = *found;
    }
    // New devices come in where they are listed; the others change in place.
    for (int index = 0; index < looks.size(); ++index) {
        if (index < m_looks.size() && m_looks[index].row.deviceID == looks[index].row.deviceID) {
            if (m_looks[index] == looks[index]) continue;
            // Neighbours that also changed join one run, so a single dataChanged covers them.
            int to = index;
            m_looks[index] = looks[index];
            while (to + 1 < looks.size() && to + 1 < m_looks.size() && m_looks[to + 1].row.deviceID == looks[to + 1].row.deviceID &&
                   !(m_looks[to + 1] == looks[to + 1])) {
                ++to;
                m_looks[to] = looks[to];
            }
            // this-> is needed because the loop variable hides the model's index() method.
            Q_EMIT dataChanged(this->index(index), this->index(to));
            index = to;
            continue;
        }
        // Removals are done and the kept devices are in order, so a mismatch here can just be a
        // new device. The run extends up to the next device that was already held.
        int to = index;
        while (to + 1 < looks.size() && !kept.contains(looks[to + 1].row.deviceID)) ++to;
        beginInsertRows({}, index, to);
        for (int at = index; at <= to; ++at) m_looks.insert(at, looks[at]);
        endInsertRows();
        index = to;
    }
}

RemoteDeviceRow::RemoteDeviceRow(OrvaneRemote &remote, const RemoteDeviceLook &look, QWidget *parent)
    : QWidget(parent), m_remote(remote), m_look(look)
{
    // The column holds the header line first and, for other devices, the action line that
    // placeActions() adds below it.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);

    m_header = new QHBoxLayout;
    m_header->setSpacing(12);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    m_title = new OneLineText(SettingsTextKind::emphasis, this);
    m_title->setObjectName(QStringLiteral("remote-device-title"));
    names->addWidget(m_title);
    m_detail = new OneLineText(SettingsTextKind::small, this);
    m_detail->setObjectName(QStringLiteral("remote-device-detail"));
    names->addWidget(m_detail);
    // The names take the spare width, which pushes the badges added later to the right edge.
    m_header->addLayout(names, 1);
    m_header->addSpacing(12);
    column->addLayout(m_header);
    m_look.row.deviceID.clear(); // so that everything is placed below
    setLook(look);
}

// Brings the row to a look, touching just what differs. It is called again on rows that stay, so
// the same widget serves a device through its changes and keeps its focus.
void RemoteDeviceRow::setLook(const RemoteDeviceLook &look)
{
    // True just for the call from the constructor. Later the badges are not empty, since
    // placeBadges() adds either Online or Offline to each row.
    const bool first = m_look.row.deviceID.isEmpty() && m_badges.isEmpty() && !m_actions;
    if (!first && look == m_look) return;
    const RemoteDeviceLook before = std::exchange(m_look, look);
    // Read from m_look, not from the argument, as the button handlers also read m_look when
    // clicked.
    const RemoteMacRow &row = m_look.row;
    setObjectName(QStringLiteral("remote-device-") + row.deviceID);
    setAccessibleName(row.title);
    static_cast<OneLineText *>(m_title)->setWhole(row.title);
    static_cast<OneLineText *>(m_detail)->setWhole(row.detail());
    m_detail->setVisible(!row.detail().isEmpty());
    if (first || before.row.isSelf != row.isSelf || before.row.isPad() != row.isPad() || before.row.online != row.online ||
        before.approved != m_look.approved)
        placeBadges();
    placeActions();
}

void RemoteDeviceRow::placeBadges()
{
    for (OvStatusBadge *old : std::exchange(m_badges, {})) {
        // Taken out of the layout first, so the header has no item left for a badge that is about
        // to go.
        m_header->removeWidget(old);
        discard(old);
    }
    const RemoteMacRow &row = m_look.row;
    const auto badge = [this](const QString &text, Badge kind) {
        auto *shown = new OvStatusBadge(text, kind, this);
        m_header->addWidget(shown, 0, Qt::AlignTop);
        // Qt shows children together with their parent, but a child added to a parent already on
        // screen stays hidden until it is shown itself.
        if (isVisible()) shown->show();
        m_badges << shown;
        return shown;
    };
    // Being this computer takes precedence: such a row gets one kind badge even if it is also an
    // iPad.
    if (row.isSelf) badge(QStringLiteral("This Computer"), Badge::neutral);
    else if (row.isPad()) badge(QStringLiteral("iPad"), Badge::neutral);
    if (row.online) setPlainToolTip(badge(QStringLiteral("Online"), Badge::success), QStringLiteral("Online status can be about 15 seconds behind."));
    else badge(QStringLiteral("Offline"), Badge::neutral);
    if (!row.isSelf && m_look.approved) badge(QStringLiteral("Approved"), Badge::success);
}

// Lays out the controls for one of three cases. This computer gets none; a device that can be
// connected to gets Connect, with a progress mark during its attempt; another gets a hint in place
// of Connect. The last two also get Approve until approved. Controls still needed are reused, so
// the focus and a click in progress survive a new look.
void RemoteDeviceRow::placeActions()
{
    const RemoteMacRow &row = m_look.row;
    // The focus on a control that goes, or that an attempt disables, stays on the row.
    QWidget *focused = QApplication::focusWidget();
    // Both focus facts are taken before anything changes, because hiding or disabling a focused
    // control makes Qt move the focus away.
    const bool rowHeldFocus = focused && (focused == this || isAncestorOf(focused));
    const bool connectHadFocus = m_connect && m_connect->hasFocus();
    // The action line is laid out again; its controls stay while the look still has them.
    delete std::exchange(m_actions, nullptr); // its items, not the controls
    // The inner layout belonged to m_actions and went with it, so the pointer is just cleared.
    m_face = nullptr;
    const bool other = !row.isSelf;
    const bool connectable = other && row.canConnect();
    const auto keepFocus = [this](QWidget *going) {
        if (going && going->hasFocus()) setFocus(Qt::OtherFocusReason);
    };
    if (!connectable) {
        // The focus moves to the row before the control is hidden; afterwards Qt would already
        // have passed it to some other widget.
        keepFocus(m_connect);
        discard(std::exchange(m_connect, nullptr));
    }
    if (!connectable || !m_look.connecting) discard(std::exchange(m_connecting, nullptr));
    if (!other || connectable) discard(std::exchange(m_hint, nullptr));
    if (!other || m_look.approved) {
        keepFocus(m_approve);
        discard(std::exchange(m_approve, nullptr));
    }
    // This computer's row offers nothing to do.
    if (other) {
        m_actions = new QHBoxLayout;
        m_actions->setSpacing(12);
        static_cast<QVBoxLayout *>(layout())->addLayout(m_actions);
    }
    if (connectable) {
        // While connecting, a progress mark leads the button's label, 8 apart.
        m_face = new QHBoxLayout;
        m_face->setSpacing(8);
        m_actions->addLayout(m_face);
        if (m_look.connecting) {
            if (!m_connecting) m_connecting = new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::small);
            m_face->addWidget(m_connecting, 0, Qt::AlignVCenter);
        }
        if (!m_connect) {
            m_connect = new OvButton(QString(), OvActionRole::secondary, false, this);
            // The handler reads m_look when clicked, so a button kept through later looks still
            // connects with the current row data.
            connect(m_connect, &QAbstractButton::clicked, this, [this] { startConnect(&m_remote, m_look.row); });
        }
        m_face->addWidget(m_connect, 0, Qt::AlignVCenter);
        m_connect->setObjectName(QStringLiteral("remote-connect-") + row.deviceID);
        m_connect->setText(m_look.connecting ? QStringLiteral("Connecting\u2026") : QStringLiteral("Connect"));
        m_connect->setAccessibleName((m_look.connecting ? QStringLiteral("Connecting to ") : QStringLiteral("Connect to ")) + row.title);
        // A disabled Connect cannot hold the focus: its row keeps it until the attempt ends, then gives it back.
        if (!m_look.connectEnabled) keepFocus(m_connect);
        // An offline Mac stays connectable: the controller says what happens.
        m_connect->setEnabled(m_look.connectEnabled);
        // Gives the focus back when the attempt ends: starting it disabled the button and left the
        // focus on the row, which hasFocus() now finds. It also passes the focus on to Connect
        // when Approve has just gone and left it on the row.
        if (m_look.connectEnabled && (hasFocus() || connectHadFocus)) m_connect->setFocus(Qt::OtherFocusReason);
    } else if (other) {
        if (!m_hint) {
            m_hint = settingsText(QStringLiteral("Connect from this iPad. Approve it here before you leave this computer."), SettingsTextKind::small, this);
            m_hint->setObjectName(QStringLiteral("remote-device-hint"));
        }
        m_actions->addWidget(m_hint, 1, Qt::AlignVCenter);
    }
    if (other && !m_look.approved) {
        // Approval is given here and never withdrawn here.
        if (!m_approve) {
            m_approve = new OvButton(QStringLiteral("Approve"), OvActionRole::quiet, false, this);
            connect(m_approve, &QAbstractButton::clicked, this, [this] { m_remote.approve(m_look.row); });
        }
        m_approve->setObjectName(QStringLiteral("remote-approve-") + row.deviceID);
        m_actions->addWidget(m_approve, 0, Qt::AlignVCenter);
    }
    // Without a hint to fill the line, a stretch at the end keeps the buttons at the left.
    if (other && !m_hint) m_actions->addStretch(1);
    for (QWidget *control : {static_cast<QWidget *>(m_connecting), static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_hint),
                             static_cast<QWidget *>(m_approve)})
        if (control && control->isHidden() && isVisible()) control->show();
    // A last resort for focus that was in this row and went nowhere: the row takes it, so keyboard
    // users keep their place.
    if (rowHeldFocus && !QApplication::focusWidget()) setFocus(Qt::OtherFocusReason);
}

QStringList RemoteDeviceRow::badges() const
{
    QStringList texts;
    for (const OvStatusBadge *badge : m_badges) texts << badge->text();
    return texts;
}

RemoteDeviceList::RemoteDeviceList(OrvaneRemote &remote, RemoteDeviceListModel &model, QWidget *parent)
    : QWidget(parent), m_remote(remote), m_model(model)
{
    setObjectName(QStringLiteral("remote-device-list"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts without height and lets measure() set it, as the rows are placed by hand and no
    // layout reports a size for them.
    setFixedHeight(0);
    // Changed looks have a slot of their own because they often leave the heights alone; inserts,
    // removals and resets need the whole list measured again.
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &RemoteDeviceList::looksChanged);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&m_model, signal, this, &RemoteDeviceList::entriesChanged);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &RemoteDeviceList::entriesChanged);
    entriesChanged();
}

RemoteDeviceList::~RemoteDeviceList()
{
    // The sample row has no parent, so no widget tree would delete it.
    delete m_sample.data();
}

QList<RemoteDeviceRow *> RemoteDeviceList::rows() const
{
    // Lists just the rows that have a widget, in the model's order, so the result may be shorter
    // than the model.
    QList<RemoteDeviceRow *> made;
    for (int index = 0; index < m_model.rowCount(); ++index)
        if (RemoteDeviceRow *shown = m_made.value(m_model.look(index).row.deviceID)) made << shown;
    return made;
}

RemoteDeviceRow *RemoteDeviceList::row(const QString &deviceID) const
{
    // Null both for an unknown device and for one whose row is not made at the moment.
    return m_made.value(deviceID);
}

QRect RemoteDeviceList::entryRect(int index) const
{
    // m_tops has one more value than there are entries, the last being the total height. With
    // heights 60 and 90 it is 0, 60, 150: entry 1 starts at 60 and is 90 high, and index 2 gives
    // an empty rectangle.
    if (index < 0 || size_t(index + 1) >= m_tops.size()) return {};
    return QRect(0, m_tops[size_t(index)], width(), m_tops[size_t(index) + 1] - m_tops[size_t(index)]);
}

// The shape of a row, which alone sets its height at a width: its titles keep to one line.
static int shapeOf(const RemoteDeviceLook &look)
{
    const RemoteMacRow &row = look.row;
    // One bit per fact. A connectable, approved Mac with a detail line gives 4 + 8 = 12, and 28
    // while connecting. Title and online state are left out, so rows that differ just there share
    // one measurement. A new control or line that changes a row's height needs a bit here.
    return int(row.isSelf) | int(row.detail().isEmpty()) << 1 | int(row.canConnect()) << 2 | int(look.approved) << 3 | int(look.connecting) << 4;
}

int RemoteDeviceList::heightOf(const RemoteDeviceLook &look)
{
    // Only an iPad's hint wraps: the other rows are as high at any width.
    const bool wraps = !look.row.isSelf && !look.row.canConnect();
    // The width sits above the five shape bits and is added just for rows that wrap. An iPad row
    // with a detail line, not approved, has shape 0, so at width 600 its key is 600 << 8 = 153600.
    // The other rows keep one key for all widths.
    const qint64 shape = shapeOf(look) | (wraps ? qint64(std::max(1, m_measuredWidth)) << 8 : 0);
    const auto known = m_heights.constFind(shape);
    if (known != m_heights.cend()) return *known;
    // Dragging the window wider adds a key per width for wrapping rows. The cache is emptied when
    // it grows past the bound, at the cost of measuring again.
    if (m_heights.size() > 256) m_heights.clear();
    // Measured once per shape and width, on a row of its own that is never shown.
    if (!m_sample) m_sample = new RemoteDeviceRow(m_remote, look);
    else m_sample->setLook(look);
    // A widget gets its style and fonts when first shown. This one is not shown, so it is polished
    // by hand or the measured height could be wrong.
    m_sample->ensurePolished();
    const int width = std::max(1, m_measuredWidth);
    QLayout *rowLayout = m_sample->layout();
    rowLayout->activate();
    const int height = rowLayout->hasHeightForWidth() ? rowLayout->totalHeightForWidth(width) : rowLayout->totalSizeHint().height();
    m_heights.insert(shape, height);
    return height;
}

// Sums the entry heights into m_tops and sizes the list to the total, so that a scroll area sees
// the full length though few rows are made.
void RemoteDeviceList::measure()
{
    // Set before the loop because heightOf() measures at this width.
    m_measuredWidth = width();
    m_tops.assign(size_t(m_model.rowCount()) + 1, 0);
    int y = 0;
    for (int index = 0; index < m_model.rowCount(); ++index) {
        m_tops[size_t(index)] = y;
        y += heightOf(m_model.look(index));
    }
    m_tops.back() = y;
    // Changing the height can call resizeEvent() at once, and from there placeRows(). m_tops is
    // complete by now, and the width has not changed, so it does not measure again.
    if (height() != y) setFixedHeight(y);
}

void RemoteDeviceList::entriesChanged()
{
    // Measuring comes first: placeRows() reads positions from m_tops and needs one for each entry
    // of the model.
    measure();
    placeRows();
}

// May run in the middle of setLooks(), when later entries are still to come. The positions fit the
// model even then, since each insert or removal before it was answered by entriesChanged().
void RemoteDeviceList::looksChanged(const QModelIndex &from, const QModelIndex &to)
{
    bool moved = false;
    for (int index = from.row(); index <= to.row(); ++index) {
        const RemoteDeviceLook &look = m_model.look(index);
        if (RemoteDeviceRow *shown = m_made.value(look.row.deviceID)) shown->setLook(look);
        // Compares the new height with the one in m_tops, for entries without a widget too, as a
        // change there still moves the rows below.
        moved = moved || heightOf(look) != m_tops[size_t(index) + 1] - m_tops[size_t(index)];
    }
    if (moved) {
        measure();
        placeRows();
    }
}

QRect RemoteDeviceList::seenPart() const
{
    // A hidden list has no seen part, so placeRows() then makes no new rows.
    if (!isVisible()) return {};
    // This list's rectangle cut by every widget it lies in, up to the window.
    QRect seen = rect();
    // offset is this list's position in the widget reached so far. With the list at y 200 in a
    // 1000 high page, and the page at -500 in a 400 high viewport, the page cuts to -200..800. The
    // offset is then -300, and the viewport cuts to 300..700 of the list.
    QPoint offset;
    for (const QWidget *widget = this; widget->parentWidget() && !widget->isWindow(); widget = widget->parentWidget()) {
        offset += widget->pos();
        seen &= widget->parentWidget()->rect().translated(-offset);
    }
    return seen;
}

// Makes, moves and drops row widgets to match the seen part, the model and m_tops. It may be
// called at any time after measure(), and repeated calls with nothing changed do little.
void RemoteDeviceList::placeRows()
{
    // Cleared at the start, so a turn already queued finds its work done, while a new one can be
    // queued from below.
    m_placingScheduled = false;
    watchAncestors();
    const int count = m_model.rowCount();
    // The part seen, made now, and a margin of a screenful or more either side, so scrolling and Tab find
    // rows there: made a few at a time on later turns, so no turn holds the window long.
    const QRect seen = seenPart();
    const int margin = std::max(1000, seen.height());
    // Finds the entry that covers a height. With tops 0, 60, 150 the search leaves out the total:
    // y 70 gives 1, y 60 gives 1, and y -5 gives -1, clamped to 0. It needs at least one entry,
    // which the count check below ensures.
    const auto entryAt = [&](int y) { return std::clamp(int(std::upper_bound(m_tops.begin(), m_tops.end() - 1, y) - m_tops.begin()) - 1, 0, count - 1); };
    // The starting values form empty ranges, so with nothing seen no index falls inside them.
    int first = count;
    int last = -1;
    int seenFirst = count;
    int seenLast = -1;
    if (!seen.isEmpty() && count > 0) {
        first = entryAt(seen.top() - margin);
        last = std::max(first, entryAt(seen.bottom() + margin));
        seenFirst = entryAt(seen.top());
        seenLast = std::max(seenFirst, entryAt(seen.bottom()));
    }
    int madeAhead = 0;
    int madeSeen = 0;
    bool more = false;
    // Rows out of range go, but the one holding the focus.
    QWidget *focused = QApplication::focusWidget();
    QHash<QString, RemoteDeviceRow *> kept;
    for (auto made = m_made.cbegin(); made != m_made.cend(); ++made) {
        const int index = m_model.indexOf(made.key());
        const bool holdsFocus = focused && (focused == made.value() || made.value()->isAncestorOf(focused));
        // The focus saves a row that is out of range, but not one whose device has left the model.
        if (index >= 0 && ((index >= first && index <= last) || holdsFocus)) kept.insert(made.key(), made.value());
        else discard(made.value());
    }
    m_made = kept;
    QWidget *previous = this;
    for (int index = 0; index < count; ++index) {
        const bool inRange = index >= first && index <= last;
        const RemoteDeviceLook &look = m_model.look(index);
        RemoteDeviceRow *shown = m_made.value(look.row.deviceID);
        if (!shown && !inRange) continue;
        // Seen rows are made in this pass however many there are, so no gap shows. Others wait for
        // a later turn once this pass has made a seen row or used up rowsMadeAhead.
        if (!shown && (index < seenFirst || index > seenLast) && (madeAhead >= rowsMadeAhead || madeSeen > 0)) {
            more = true;
            continue;
        }
        if (!shown) {
            shown = new RemoteDeviceRow(m_remote, look, this);
            m_made.insert(look.row.deviceID, shown);
            if (index < seenFirst || index > seenLast) ++madeAhead;
            else ++madeSeen;
        } else {
            // Costs little for a row that is up to date, as setLook() returns at once for an equal
            // look.
            shown->setLook(look);
        }
        shown->setGeometry(entryRect(index));
        if (!shown->isVisible()) shown->show();
        // Tab goes through the rows in the list's order.
        for (QWidget *control : {static_cast<QWidget *>(shown->connectButton()), static_cast<QWidget *>(shown->approveButton())}) {
            if (!control) continue;
            // Chained afresh in each pass, starting from the list itself, because rows are created
            // in scrolling order and Qt's default Tab order follows creation.
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    if (more) schedulePlacing();
}

void RemoteDeviceList::schedulePlacing()
{
    // Many moves and resizes in one turn lead to a single pass.
    if (m_placingScheduled) return;
    m_placingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // placeRows() may have run directly since this was queued; it cleared the flag, and there
        // is nothing left to do.
        if (m_placingScheduled) placeRows();
    });
}

void RemoteDeviceList::watchAncestors()
{
    // The ancestors up to the window are those seenPart() cuts by, so a change in one of them can
    // change what is seen.
    QList<QPointer<QWidget>> ancestors;
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        ancestors << up;
        if (up->isWindow()) break;
    }
    // placeRows() calls this each time, so an unchanged chain must end here. An ancestor that was
    // destroyed reads as null in the held list and makes the two differ.
    if (ancestors == m_watched) return;
    for (const QPointer<QWidget> &old : std::as_const(m_watched))
        if (old) old->removeEventFilter(this);
    m_watched = ancestors;
    for (const QPointer<QWidget> &up : std::as_const(m_watched)) up->installEventFilter(this);
}

bool RemoteDeviceList::eventFilter(QObject *watched, QEvent *event)
{
    // A scroll moves the page the list is on; a resize or a new parent changes what of it is seen.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ParentChange: schedulePlacing(); break;
    default: break;
    }
    // The filter just listens: the result of the base class is passed on, so the ancestors still
    // handle their events.
    return QWidget::eventFilter(watched, event);
}

// Covers what happens to the list itself; its own resize is handled in resizeEvent(), which may
// have to measure first.
bool RemoteDeviceList::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::ParentChange: schedulePlacing(); break;
    default: break;
    }
    return QWidget::event(event);
}

void RemoteDeviceList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Heights depend on the width alone, so a new height, which measure() itself sets, does not
    // start another measurement.
    if (event->size().width() != m_measuredWidth) measure();
    placeRows();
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
    // Captures the controller and not the page, in line with startRefresh(), whose work may
    // outlast the page.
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
    // Text and kind here are placeholders; refreshState() sets both before the constructor ends.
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
    // The control sits in a widget of its own so that refreshSignIn() can disable it through its
    // parent, whatever the control does to its own enabled state.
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
    m_list = new RemoteDeviceList(m_remote, m_model, m_devices);
    m_devices->addContent(m_list);
    m_column->addWidget(m_devices);

    for (auto signal : {&OrvaneRemote::noticeChanged, &OrvaneRemote::hostingEnabledChanged, &OrvaneRemote::controlledDeviceIDChanged})
        connect(&m_remote, signal, this, &RemoteMacsSettings::refreshState);
    connect(&m_remote, &OrvaneRemote::listStateChanged, this, &RemoteMacsSettings::listStateChanged);
    // controlledDeviceIDChanged is connected here as well as above: it changes both the Disconnect
    // button and which rows may connect.
    for (auto signal : {&OrvaneRemote::rowsChanged, &OrvaneRemote::recordChanged, &OrvaneRemote::controlledDeviceIDChanged,
                        &OrvaneRemote::connectingDeviceIDChanged})
        connect(&m_remote, signal, this, &RemoteMacsSettings::refreshRows);
    for (auto signal : {&tavrin::AccountModel::accountChanged, &tavrin::AccountModel::statusChanged})
        connect(&m_account, signal, this, &RemoteMacsSettings::refreshSignIn);
    // The cards must exist by now, since refreshState() also reads whether the sign-in card is
    // hidden. refreshSignIn() then settles that card and updates the state line again.
    refreshState();
    refreshSignIn();
    refreshRows();
}

// The list goes before the model it shows.
RemoteMacsSettings::~RemoteMacsSettings()
{
    // Left to QWidget's destructor, the list would be deleted after m_model, a member of this
    // class that the list holds by reference.
    delete m_list;
}

QList<RemoteDeviceRow *> RemoteMacsSettings::rows() const
{
    return m_list->rows();
}

RemoteDeviceRow *RemoteMacsSettings::row(const QString &deviceID) const
{
    return m_list->row(deviceID);
}

void RemoteMacsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming on screen, not a window returning from the task bar.
    if (event->spontaneous()) return;
    // Noted before the refresh, so that listStateChanged() compares with the state at showing. If
    // the network was already there, a later signal for the same state does not refresh a second
    // time.
    m_shownState = m_remote.listState();
    m_refreshList();
}

void RemoteMacsSettings::listStateChanged()
{
    const RemoteMacListState before = std::exchange(m_shownState, m_remote.listState());
    refreshState();
    // Refreshes just on the step onto the network, such as from connecting to onNetwork. A page
    // that is not visible skips it, as showEvent() refreshes when it comes on screen.
    if (isVisible() && m_shownState.isOnNetwork() && !before.isOnNetwork()) m_refreshList();
}

void RemoteMacsSettings::refreshState()
{
    const RemoteMacListState &state = m_remote.listState();
    const bool sample = m_remote.mode() == OrvaneRemote::Mode::sample;

    // The notice is built anew in each call, so other code must not keep a pointer to it across a
    // refresh.
    delete m_notice;
    m_notice = nullptr;
    const std::optional<QString> &text = m_remote.notice();
    // A text that was already showing is not fresh, so a change of the hosting switch does not
    // scroll the page. Once the notice has been cleared, the same text counts as fresh again.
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
        // Without the blocker, setting the box would signal a toggle as if the user had made it,
        // and could write the value back to the controller.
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
    // Takes the nearest scroll area above the page; when there is none, nothing has to be
    // scrolled.
    QPointer<QScrollArea> scroll;
    for (QWidget *up = parentWidget(); up && !scroll; up = up->parentWidget()) scroll = qobject_cast<QScrollArea *>(up);
    if (!scroll) return;
    // The notice is the timer's context, so if a later refreshState() deletes it first, the call
    // is dropped and the captured pointer is not used. The scroll area can go separately and is
    // checked on its own.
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
    // Follows the change of visibility, which the state line depends on.
    refreshStateLine();
    // While no status has arrived yet, the account does not count as unconfigured and the sign-in
    // stays enabled outside preview.
    const bool unconfigured = m_account.status() && !m_account.status()->accountConfigured;
    m_signInRow->setEnabled(!m_preview && !unconfigured);
}

void RemoteMacsSettings::refreshStateLine()
{
    // The sign-in card below already asks for the sign-in: the state says it once, there.
    const bool signInShown = !m_signIn->isHidden();
    // The card's own hidden flag is used, not isVisible(), which is false for a card whose page is
    // not on screen yet and would give the wrong answer during construction.
    m_state->setVisible(!(signInShown && m_remote.listState().value() == RemoteMacListState::Case::signInToSeeMacs));
}

// Several signals may lead here for one change. Equal looks produce no model signals, so the extra
// calls leave the list untouched.
void RemoteMacsSettings::refreshRows()
{
    // The list changes in place: rows of devices that stay are kept, the focused one with its focus.
    m_model.setLooks(RemoteDeviceListModel::looksOf(m_remote));
    m_empty->setVisible(m_model.rowCount() == 0);
}

} // namespace orvane
