/*
 * Draws the row where a target and a device are chosen and a build is started, with readiness, run
 * options and issue notices below. State flows one way: a selector or button calls the model, the
 * model's change signals run the refresh methods, and those read the model again and redraw. The
 * static functions turn plain values into menu rows and texts, so they need no widgets. The
 * popover is built anew at each opening, and m_options records whether it is open; its hide event
 * resets that flag however it was closed.
 */
#include "Orvane/RunPanes/LaunchBar.h"

#include "Orvane/App/MenuCommandState.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvKeycap.h"
#include "Orvane/Components/OvMenuSelector.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/LaunchSelectorLabel.h"
#include "Orvane/RunPanes/RunOptions.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvane {

namespace {

// The run options' floating panel. A press on the button that opened it only closes it, so the
// button's click does not open it again at once.
class LaunchBarPopover final : public QWidget {
public:
    // The popover deletes itself once closed, so an owner must hold it through a pointer that
    // clears itself. The one-point margin keeps the content off the border that paintEvent
    // strokes.
    LaunchBarPopover(QWidget *anchor, std::function<void()> resized, std::function<void()> closed, QWidget *parent)
        : QWidget(parent, Qt::Popup), m_anchor(anchor), m_resized(std::move(resized)), m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    // An open popup receives presses made outside it, with positions beyond its own rectangle.
    // Such a press closes it. Qt may then replay the press to the widget underneath, which is
    // wanted everywhere except on the anchor, where the replay would become a click that opens the
    // options again.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!rect().contains(event->position().toPoint())) {
            const QPoint onAnchor = m_anchor ? m_anchor->mapFromGlobal(event->globalPosition().toPoint()) : QPoint(-1, -1);
            if (m_anchor && m_anchor->rect().contains(onAnchor)) setAttribute(Qt::WA_NoMouseReplay);
            close();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    // Laid out anew when shown: placed again with its final size.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_resized) m_resized();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        // The callback is moved out before it is called, so it runs at most once. A second hide
        // finds it empty and cannot reset the flag of a popover opened since.
        if (const auto closed = std::exchange(m_closed, {})) closed();
    }
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.fillRect(rect(), theme.canvas());
        strokeRounded(painter, rect(), 0, theme.border(), 1);
    }

private:
    QPointer<QWidget> m_anchor;
    std::function<void()> m_resized;
    std::function<void()> m_closed;
};

QLabel *launchBarText(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Starts from the widget's current palette, so only the window text colour changes. The colour is
// then fixed in that widget and must be set again when the theme or the state changes, which the
// restyle methods do.
void launchBarTint(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// The button with a label of widgets.

LaunchBarButton::LaunchBarButton(OvActionRole role, bool compact, int spacing, QWidget *parent)
    : OvButton(QString(), role, compact, parent), m_row(new QHBoxLayout(this))
{
    // The padding comes from the look of a default state and is set once here. The fixed size
    // policy makes the surrounding layout use exactly what sizeHint returns.
    const OvButtonLook look = ovButtonLook(role, compact, OvButtonState{}, OvTheme::current());
    m_row->setContentsMargins(look.sidePadding, 0, look.sidePadding, 0);
    m_row->setSpacing(spacing);
    m_row->setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followAppearance(this, [this] { restyle(); });
}

// The button becomes the part's parent and so owns it. Parts appear from left to right in the
// order they are added. They let mouse events through, so a press on a label or symbol counts as a
// press on the button. The plain pointers in m_parts are used at every restyle, so a part must not
// be deleted while the button lives.
void LaunchBarButton::addPart(QWidget *part)
{
    part->setParent(this);
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role; the tint goes to the window text.
    part->setForegroundRole(QPalette::WindowText);
    m_row->addWidget(part, 0, Qt::AlignVCenter);
    m_parts.push_back(part);
    restyle();
}

// The font is read from the look once, at this call; restyle later changes colours only.
QLabel *LaunchBarButton::addText(const QString &text)
{
    QLabel *label = launchBarText(currentLook().font, this);
    label->setText(text);
    addPart(label);
    return label;
}

OvSymbolView *LaunchBarButton::addSymbol(const QString &symbol, int pixelSize)
{
    // The tint follows the button's state at every paint.
    auto *view = new OvSymbolView(symbol, pixelSize, [this](const OvTheme &) { return currentLook().foreground; }, this);
    addPart(view);
    return view;
}

// The width is what the row needs with its margins, and hidden parts take no room in it. The
// height is the larger of the look's minimum and the content: a minimum of 28 with content 16 high
// gives 28, with content 34 high gives 34. A default state is used, so hovering or pressing does
// not change the minimum.
QSize LaunchBarButton::sizeHint() const
{
    const OvButtonLook look = ovButtonLook(role(), compact(), OvButtonState{}, OvTheme::current());
    const QSize content = m_row->sizeHint();
    return QSize(content.width(), std::max(look.minimumHeight, content.height()));
}

// Labels hold a fixed colour in their palette, so they would keep the old one when the button is
// enabled or disabled. The base class handles the event first, then the parts are tinted again.
void LaunchBarButton::changeEvent(QEvent *event)
{
    OvButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) restyle();
}

// Labels take the colour from their palette, while symbols ask for it when painted; the update
// call is what makes a symbol ask again.
void LaunchBarButton::restyle()
{
    const QColor foreground = currentLook().foreground;
    for (QWidget *part : m_parts) {
        launchBarTint(part, foreground);
        part->update();
    }
}

// The bar.

LaunchBar::LaunchBar(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("launch-bar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Selectors and the button.
    auto *selectors = new QHBoxLayout;
    selectors->setSpacing(12);
    // The selectors start with empty menus and the texts for no selection. The refresh calls at
    // the end of this constructor fill in the model's real state.
    m_targetFace = new LaunchSelectorLabel(QStringLiteral("Target"), targetFaceValue(std::nullopt), QStringLiteral("app.dashed"), false);
    m_targetSelector = new OvMenuSelector(QStringLiteral("Target"), targetValue(std::nullopt), {}, m_targetFace, this);
    m_targetSelector->setObjectName(QStringLiteral("target-picker"));
    selectors->addWidget(m_targetSelector, 1);
    m_arrow = new OvSymbolView(QStringLiteral("arrow.right"), 13, [](const OvTheme &theme) { return theme.secondary(); }, this);
    selectors->addWidget(m_arrow);
    m_deviceFace = new LaunchSelectorLabel(QStringLiteral("Device"), deviceFaceValue(std::nullopt), deviceSymbol(std::nullopt), false);
    m_deviceSelector = new OvMenuSelector(QStringLiteral("Device"), deviceValue(std::nullopt), {}, m_deviceFace, this);
    m_deviceSelector->setObjectName(QStringLiteral("device-picker"));
    selectors->addWidget(m_deviceSelector, 1);

    m_buildRun = new LaunchBarButton(OvActionRole::primary, false, 10, this);
    m_buildRun->setObjectName(QStringLiteral("build-run-button"));
    // The working mark and the play symbol share the leading place in the button: refreshReadiness
    // shows one and hides the other, depending on whether a run is starting.
    m_buildRunProgress = new OvWorkingMark(OvTheme::current(), nullptr, OvWorkingMark::Size::mini);
    m_buildRun->addPart(m_buildRunProgress);
    m_buildRunSymbol = m_buildRun->addSymbol(QStringLiteral("play.fill"), 12);
    m_buildRunTitle = m_buildRun->addText(buildRunTitle(false));
    m_keycap = new OvKeycap(buildRunShortcut());
    m_buildRun->addPart(m_keycap);
    selectors->addWidget(m_buildRun);
    column->addLayout(selectors);

    // Configuration, scheme, run options and readiness.
    auto *options = new QHBoxLayout;
    options->setSpacing(8);
    m_configuration = launchBarText(OvTheme::labelFont(), this);
    options->addWidget(m_configuration);
    m_dot = launchBarText(OvTheme::bodyFont(), this);
    m_dot->setText(QStringLiteral("·"));
    options->addWidget(m_dot);
    m_scheme = launchBarText(OvTheme::captionFont(), this);
    options->addWidget(m_scheme);
    m_optionsButton = new LaunchBarButton(OvActionRole::quiet, true, 4, this);
    m_optionsButton->setObjectName(QStringLiteral("run-options-button"));
    m_optionsButton->setAccessibleName(QStringLiteral("Run options"));
    m_optionsButton->addText(QStringLiteral("Run options"));
    m_optionsButton->addSymbol(QStringLiteral("chevron.down"), 9);
    options->addWidget(m_optionsButton);
    options->addStretch(1);
    m_readiness = launchBarText(OvTheme::captionFont(), this);
    m_readiness->setWordWrap(true);
    m_readiness->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // At most two lines fit, counted in the label's own font: a line spacing of 14 gives a limit
    // of 28. A longer message is cut off here, but its full text is in the tooltip that
    // refreshReadiness sets.
    m_readiness->setMaximumHeight(2 * m_readiness->fontMetrics().lineSpacing());
    options->addWidget(m_readiness);
    column->addLayout(options);

    m_noticeBox = new QWidget(this);
    auto *notices = new QVBoxLayout(m_noticeBox);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(12);
    column->addWidget(m_noticeBox);

    connect(m_buildRun, &QAbstractButton::clicked, this, [this] { m_model.buildAndRun(); });
    // The click toggles on m_options, so that flag must also be right when the popover closes by
    // itself; the callback given to the popover sees to that.
    connect(m_optionsButton, &QAbstractButton::clicked, this, [this] { setOptionsOpen(!m_options); });

    for (const auto signal : {&OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged})
        connect(&m_model, signal, this, &LaunchBar::refreshTarget);
    // The scheme is in this list because the Refresh Devices row is enabled only with a scheme
    // selected. The two loading signals affect both that row and the refreshing state on the
    // selector's face. A signal in several of these lists runs several refresh methods for one
    // change.
    for (const auto signal : {&OrvaneAppModel::destinationsChanged, &OrvaneAppModel::selectedDestinationIDChanged,
                              &OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged,
                              &OrvaneAppModel::selectedSchemeIDChanged, &OrvaneAppModel::loadingDevicesChanged,
                              &OrvaneAppModel::refreshingDevicesChanged})
        connect(&m_model, signal, this, &LaunchBar::refreshDevice);
    // Everything readiness and canBuildAndRun read.
    for (const auto signal : std::initializer_list<void (OrvaneAppModel::*)()>{&OrvaneAppModel::readyChanged, &OrvaneAppModel::dataUnavailableChanged, &OrvaneAppModel::quittingChanged,
                              &OrvaneAppModel::startingRunChanged, &OrvaneAppModel::loadingProjectChanged,
                              &OrvaneAppModel::loadingDevicesChanged, &OrvaneAppModel::refreshingDevicesChanged,
                              &OrvaneAppModel::projectsChanged, &OrvaneAppModel::selectedProjectIDChanged,
                              &OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged,
                              &OrvaneAppModel::selectedSchemeIDChanged, &OrvaneAppModel::configurationChanged,
                              &OrvaneAppModel::destinationsChanged, &OrvaneAppModel::selectedDestinationIDChanged,
                              &OrvaneAppModel::runStatusesChanged})
        connect(&m_model, signal, this, &LaunchBar::refreshReadiness);
    for (const auto signal : {&OrvaneAppModel::configurationChanged, &OrvaneAppModel::selectedSchemeIDChanged,
                              &OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged})
        connect(&m_model, signal, this, &LaunchBar::refreshOptionsRow);
    for (const auto signal : {&OrvaneAppModel::discoveryIssueChanged, &OrvaneAppModel::destinationIssueChanged})
        connect(&m_model, signal, this, &LaunchBar::refreshNotices);

    // The connections report later changes only, so everything is drawn once by hand from the
    // model's present state.
    refreshTarget();
    refreshDevice();
    refreshReadiness();
    refreshOptionsRow();
    refreshNotices();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

LaunchBar::~LaunchBar()
{
    // Closed before the bar goes, so its end does not reach a bar half taken down.
    delete m_popover.data();
}

// Pure values.

bool LaunchBar::isLaunchable(const AppDestination &destination)
{
    return destination.isRunnable();
}

// The first row stands for no selection: it is checked when no target is selected and passes an
// empty optional to the callback. Targets keep their given order, and one that is not an
// application stays listed with a note. An application App and a library Kit give "Choose target",
// "App" and "Kit — cannot launch". Each row copies the callback and its id, so the rows can
// outlive the arguments.
QList<OvMenuOption> LaunchBar::targetMenu(const QList<AppTarget> &targets, const std::optional<QString> &selectedTargetID,
                                          const Choose &choose)
{
    QList<OvMenuOption> rows{OvMenuOption::item(QStringLiteral("Choose target"), [choose] { choose(std::nullopt); }, !selectedTargetID)};
    for (const AppTarget &target : targets) {
        const QString id = target.id();
        QString title = target.name;
        if (!target.isApplication()) title += QStringLiteral(" \u2014 cannot launch");
        rows.push_back(OvMenuOption::item(title, [choose, id] { choose(id); }, selectedTargetID && *selectedTargetID == id));
    }
    return rows;
}

// Runnable devices come before the others, each group in its given order. With A runnable and B
// not, the rows are "Choose device", A, a separator, "B — unavailable", a separator and "Refresh
// Devices". The inner separator appears only when both groups have rows, so an empty list gives
// just the first row, one separator and the refresh row.
QList<OvMenuOption> LaunchBar::deviceMenu(const QList<AppDestination> &destinations, const std::optional<QString> &selectedDestinationID,
                                          bool canRefresh, const Choose &choose, const std::function<void()> &refresh)
{
    const auto row = [&](const AppDestination &destination, const QString &title) {
        const QString id = destination.id;
        return OvMenuOption::item(title, [choose, id] { choose(id); }, selectedDestinationID && *selectedDestinationID == id);
    };
    QList<OvMenuOption> launchable, others;
    for (const AppDestination &destination : destinations) {
        if (isLaunchable(destination))
            launchable.push_back(row(destination, destination.name));
        else
            others.push_back(row(destination, destination.name + QStringLiteral(" \u2014 unavailable")));
    }
    QList<OvMenuOption> rows{OvMenuOption::item(QStringLiteral("Choose device"), [choose] { choose(std::nullopt); }, !selectedDestinationID)};
    rows += launchable;
    if (!launchable.isEmpty() && !others.isEmpty()) rows.push_back(OvMenuOption::separatorRow());
    rows += others;
    rows.push_back(OvMenuOption::separatorRow());
    rows.push_back(OvMenuOption::item(QStringLiteral("Refresh Devices"), [refresh] { refresh(); }, false, canRefresh));
    return rows;
}

bool LaunchBar::canRefreshDevices(bool hasScheme, bool loadingDevices, bool refreshingDevices)
{
    return hasScheme && !loadingDevices && !refreshingDevices;
}

QString LaunchBar::targetValue(const std::optional<AppTarget> &target)
{
    return target ? target->name : QStringLiteral("No target");
}

// The face invites a choice while the selector's own value, from targetValue, states that there is
// none. The device functions below are paired in the same way.
QString LaunchBar::targetFaceValue(const std::optional<AppTarget> &target)
{
    return target ? target->name : QStringLiteral("Choose a target");
}

QString LaunchBar::deviceValue(const std::optional<AppDestination> &destination)
{
    return destination ? destination->name : QStringLiteral("No device");
}

QString LaunchBar::deviceFaceValue(const std::optional<AppDestination> &destination)
{
    return destination ? destination->name : QStringLiteral("Choose a device");
}

// A destination may carry no device, so that is checked before the platform is read. The
// comparison is exact and case-sensitive; no destination, no device and every other platform all
// get the portrait rectangle.
QString LaunchBar::deviceSymbol(const std::optional<AppDestination> &destination)
{
    const bool mac = destination && destination->device && destination->device->platform == QLatin1String("macOS");
    return mac ? QStringLiteral("laptopcomputer") : QStringLiteral("rectangle.portrait");
}

// An unset configuration is an empty string here, not an empty optional as for the target, device
// and scheme.
QString LaunchBar::configurationText(const QString &configuration)
{
    return configuration.isEmpty() ? QStringLiteral("Choose configuration") : configuration;
}

QString LaunchBar::schemeText(const std::optional<AppScheme> &scheme)
{
    return scheme ? scheme->name : QStringLiteral("No scheme");
}

// A readiness message wins over the refresh text, so "Refreshing devices" shows only when there is
// nothing else to report. An empty result tells refreshReadiness to hide the line.
std::optional<QString> LaunchBar::readinessLine(const std::optional<QString> &readiness, bool refreshingDevices)
{
    if (readiness) return readiness;
    if (refreshingDevices) return QStringLiteral("Refreshing devices");
    return std::nullopt;
}

QString LaunchBar::buildRunTitle(bool startingRun)
{
    return startingRun ? QStringLiteral("Starting\u2026") : QStringLiteral("Build & Run");
}

QString LaunchBar::buildRunToolTip(const std::optional<QString> &readiness)
{
    return readiness.value_or(QStringLiteral("Build and run the selected target on the selected device"));
}

// Taken from the menu command instead of written out here, so the keycap and the menu name the
// same keys. The constructor reads it once.
QString LaunchBar::buildRunShortcut()
{
    return menuShortcut(MenuCommand::buildAndRun);
}

// Redrawing from the model.

void LaunchBar::refreshTarget()
{
    const std::optional<AppTarget> target = m_model.selectedTarget();
    OrvaneAppModel *model = &m_model;
    // Without an inspection the list is empty and the menu holds only its "Choose target" row.
    const QList<AppTarget> targets = m_model.inspection() ? m_model.inspection()->targets : QList<AppTarget>();
    // The callback captures the model and not the bar, so a menu row depends only on the model
    // still being alive.
    m_targetSelector->setOptions(targetMenu(targets, m_model.selectedTargetID(), [model](const std::optional<QString> &id) { model->selectTarget(id); }));
    m_targetSelector->setValue(targetValue(target));
    m_targetFace->setValue(targetFaceValue(target));
}

void LaunchBar::refreshDevice()
{
    const std::optional<AppDestination> destination = m_model.selectedDestination();
    OrvaneAppModel *model = &m_model;
    const bool canRefresh = canRefreshDevices(m_model.selectedScheme().has_value(), m_model.loadingDevices(), m_model.refreshingDevices());
    m_deviceSelector->setOptions(deviceMenu(
        m_model.destinations(), m_model.selectedDestinationID(), canRefresh,
        [model](const std::optional<QString> &id) { model->selectDestination(id); }, [model] { model->refreshDestinations(); }));
    m_deviceSelector->setValue(deviceValue(destination));
    m_deviceFace->setValue(deviceFaceValue(destination));
    m_deviceFace->setSymbol(deviceSymbol(destination));
    // The first load and a later refresh look the same on the face, and both also disable the
    // refresh row through canRefreshDevices.
    m_deviceFace->setRefreshing(m_model.loadingDevices() || m_model.refreshingDevices());
}

void LaunchBar::refreshReadiness()
{
    const std::optional<QString> readiness = m_model.readinessMessage();
    const bool starting = m_model.startingRun();
    // Whether the button is enabled and what the message says are two separate answers from the
    // model. Changing the enabled state also recolours the button's parts, through
    // LaunchBarButton::changeEvent.
    m_buildRun->setEnabled(m_model.canBuildAndRun());
    m_buildRunProgress->setVisible(starting);
    m_buildRunSymbol->setVisible(!starting);
    m_buildRunTitle->setText(buildRunTitle(starting));
    m_buildRun->setAccessibleName(buildRunTitle(starting));
    setPlainToolTip(m_buildRun, buildRunToolTip(readiness));
    // Swapping the mark for the symbol and changing the title alter the width that sizeHint
    // returns, so the outer layout is told to ask for it again.
    m_buildRun->updateGeometry();

    const std::optional<QString> line = readinessLine(readiness, m_model.refreshingDevices());
    m_readiness->setText(line.value_or(QString()));
    // Uses the readiness message itself and not the displayed line, so the tooltip is empty when
    // the line only says that devices are refreshing.
    setPlainToolTip(m_readiness, readiness.value_or(QString()));
    m_readiness->setVisible(line.has_value());
}

void LaunchBar::refreshOptionsRow()
{
    m_configuration->setText(configurationText(m_model.configuration()));
    m_scheme->setText(schemeText(m_model.selectedScheme()));
}

void LaunchBar::refreshNotices()
{
    // An unchanged text keeps its existing widget. Otherwise the old notice is hidden at once and
    // deleted later from the event loop; its pointer is cleared here so that the checks below do
    // not count it as present. A missing text then leaves no notice at all.
    const auto show = [this](QPointer<OvNotice> &notice, const std::optional<QString> &text, int position) {
        if (notice && text && notice->text() == *text) return;
        if (notice) {
            notice->hide();
            notice->deleteLater();
            notice.clear();
        }
        if (!text) return;
        notice = new OvNotice(*text, false, false, std::nullopt, {}, m_noticeBox);
        static_cast<QVBoxLayout *>(m_noticeBox->layout())->insertWidget(position, notice);
    };
    show(m_discoveryNotice, m_model.discoveryIssue(), 0);
    // The discovery notice is handled first because its presence decides this position: the
    // destination notice goes to 1 below it, or to 0 when alone. A discovery notice that arrives
    // later is inserted at 0 and pushes the other down.
    show(m_destinationNotice, m_model.destinationIssue(), m_discoveryNotice ? 1 : 0);
    // A hidden box takes no room in the column, so its spacing goes too when there are no notices.
    m_noticeBox->setVisible(m_discoveryNotice || m_destinationNotice);
}

// Covers only what keeps a colour or theme it was given. The arrow picks its colour from the theme
// it is painted with, and the two buttons follow the appearance themselves.
void LaunchBar::restyle()
{
    const OvTheme theme = OvTheme::current();
    launchBarTint(m_configuration, theme.text());
    for (QWidget *secondary : {static_cast<QWidget *>(m_dot), static_cast<QWidget *>(m_scheme), static_cast<QWidget *>(m_readiness)})
        launchBarTint(secondary, theme.secondary());
    m_buildRunProgress->setTheme(theme);
}

// The popover.

void LaunchBar::hideEvent(QHideEvent *event)
{
    // The window hides the bar when no project is selected: its options go with it.
    setOptionsOpen(false);
    QWidget::hideEvent(event);
}

RunOptions *LaunchBar::runOptions() const { return m_runOptions; }

// Asking for the state already in force does nothing, so hideEvent can call this whether or not
// the options are open. Closing goes through the popover, whose hide event resets the flag;
// opening builds a new popover with new RunOptions inside, which are destroyed along with it.
void LaunchBar::setOptionsOpen(bool open)
{
    if (open == m_options) return;
    m_options = open;
    if (!open) {
        if (m_popover) m_popover->close();
        m_options = false;
        return;
    }
    auto *popover = new LaunchBarPopover(m_optionsButton, [this] { placePopover(); }, [this] { m_options = false; }, this);
    m_runOptions = new RunOptions(m_model, popover);
    popover->layout()->addWidget(m_runOptions);
    // Stored before the popover is shown, because its resize event calls placePopover, which
    // returns without placing anything while this pointer is null.
    m_popover = popover;
    popover->adjustSize();
    popover->show();
}

// Above the button, centred on it, inside the screen; below it when there is no room above.
void LaunchBar::placePopover()
{
    if (!m_popover) return;
    const QSize size = m_popover->size();
    const QPoint top = m_optionsButton->mapToGlobal(QPoint(0, 0));
    // Half the difference in width centres the popover, and its height lifts it above the button.
    // A button at (400, 500), 100 wide, with a popover of 300 by 200 gives x = 400 + (100 - 300) /
    // 2 = 300 and y = 500 - 200 = 300.
    QPoint position(top.x() + (m_optionsButton->width() - size.width()) / 2, top.y() - size.height());
    if (const QScreen *screen = m_optionsButton->screen()) {
        const QRect available = screen->availableGeometry();
        // With the button at y = 150, a height of 200 would give -50, above a screen area that
        // starts at 0. The popover's top then goes to the button's lower edge.
        if (position.y() < available.top()) position.setY(top.y() + m_optionsButton->height());
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 with width 1440, a
        // popover 300 wide may start at 1140 at most. The inner max keeps the upper bound from
        // falling below the lower one when the popover is wider than the screen, since std::clamp
        // is undefined for such bounds; the popover then starts at the left edge.
        position.setX(std::clamp(position.x(), available.left(), std::max(available.left(), available.right() - size.width() + 1)));
    }
    m_popover->move(position);
}

} // namespace orvane
