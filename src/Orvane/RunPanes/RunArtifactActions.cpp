/*
 * Offers the log actions of one run and shows when the model is busy with that run. Clicks go to
 * performArtifactAction() with the run's id; the model's signals come back to refresh(), which
 * sets the busy mark, enabled state, object name and help text of the copy button. That button
 * draws its symbol and title over the plate of its base class, and leadRect() gives the place
 * shared by symbol and progress mark, so one can replace the other without moving the title.
 */
#include "Orvane/RunPanes/RunArtifactActions.h"

#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/ArtifactSymbolButton.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

namespace orvane {

namespace {

constexpr int artifactCopySpacing = 7;

} // namespace

ArtifactCopyButton::ArtifactCopyButton(bool prominent, QWidget *parent)
    : OvButton(QString(), prominent ? OvActionRole::secondary : OvActionRole::quiet, !prominent, parent),
      m_title(prominent ? QStringLiteral("Copy Log Path") : QString()),
      m_mark(new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::mini))
{
    // The base draws the plate only (no title, no symbol of its own); the symbol or mark and the title
    // are drawn here.
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mark->hide();
    followAppearance(this, [this] { m_mark->setTheme(OvTheme::current()); });
}

// No layout holds the mark, so it is placed by hand; update() then repaints the button with or
// without its symbol.
void ArtifactCopyButton::setBusy(bool busy)
{
    if (busy == m_busy) return;
    m_busy = busy;
    m_mark->setVisible(busy);
    m_mark->move(leadRect().center().toPoint() - QPoint(m_mark->width() / 2, m_mark->height() / 2));
    update();
}

// The larger of the symbol's side and the mark's width, so the button keeps its size when they
// swap: a 14 px symbol and a 16 px mark both get 16. The look is taken for a default
// OvButtonState, so the button's momentary state does not change the measure.
int ArtifactCopyButton::leadSide() const
{
    const OvButtonLook look = ovButtonLook(role(), compact(), OvButtonState{}, OvTheme::current());
    return std::max(OvSymbol::sideFor(look.font.pixelSize()), m_mark->width());
}

QSize ArtifactCopyButton::sizeHint() const
{
    const OvButtonLook look = ovButtonLook(role(), compact(), OvButtonState{}, OvTheme::current());
    const QFontMetrics metrics(look.font);
    int width = leadSide();
    if (!m_title.isEmpty()) width += artifactCopySpacing + metrics.horizontalAdvance(m_title);
    return QSize(width + 2 * look.sidePadding, std::max({look.minimumHeight, metrics.height(), leadSide()}));
}

// Centres lead and title as one block. With a width of 101, a lead of 16 and a title of 60, the
// content is 16 + 7 + 60 = 83; rect().center() is the whole pixel 50, plus 0.5 the true middle
// 50.5, so the lead starts at 50.5 - 41.5 = 9.
QRectF ArtifactCopyButton::leadRect() const
{
    const OvButtonLook look = ovButtonLook(role(), compact(), OvButtonState{}, OvTheme::current());
    const QFontMetrics metrics(look.font);
    int content = leadSide();
    if (!m_title.isEmpty()) content += artifactCopySpacing + metrics.horizontalAdvance(m_title);
    const qreal left = rect().center().x() + 0.5 - content / 2.0;
    return QRectF(left, rect().center().y() + 0.5 - leadSide() / 2.0, leadSide(), leadSide());
}

void ArtifactCopyButton::paintEvent(QPaintEvent *event)
{
    OvButton::paintEvent(event);
    const OvButtonLook look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A new painter starts fully opaque, so the look's opacity has to be set here for the symbol
    // and the title.
    painter.setOpacity(look.opacity);
    const QRectF lead = leadRect();
    if (!m_busy) {
        const int side = OvSymbol::sideFor(look.font.pixelSize());
        OvSymbol::paint(painter, QStringLiteral("doc.on.doc"), QRectF(lead.center().x() - side / 2.0, lead.center().y() - side / 2.0, side, side),
                        look.foreground);
    }
    if (!m_title.isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(look.foreground);
        const qreal x = lead.right() + artifactCopySpacing;
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    }
}

void ArtifactCopyButton::resizeEvent(QResizeEvent *event)
{
    OvButton::resizeEvent(event);
    // A new size moves the centre, and the mark does not follow by itself.
    m_mark->move(leadRect().center().toPoint() - QPoint(m_mark->width() / 2, m_mark->height() / 2));
}

RunArtifactActions::RunArtifactActions(OrvaneAppModel &model, QString sessionID, bool prominent, QString identifierPrefix, QWidget *parent)
    : QWidget(parent), m_model(model), m_sessionID(std::move(sessionID)), m_prominent(prominent), m_identifierPrefix(std::move(identifierPrefix))
{
    setObjectName(QStringLiteral("run-artifact-actions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_copy = new ArtifactCopyButton(prominent, this);
    // The button's own text is empty in both forms, so assistive tools need the name from here.
    m_copy->setAccessibleName(QStringLiteral("Copy Log Path"));
    // Reads m_sessionID at the click, so it follows setSessionID().
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_model.performArtifactAction(RunArtifactAction::copyPath, m_sessionID); });
    row->addWidget(m_copy, 0, Qt::AlignVCenter);

    if (prominent) {
        m_menu = new ArtifactSymbolButton(QStringLiteral("ellipsis"), 13, QSize(20, 24), [](const OvTheme &theme) { return theme.secondary(); },
                                          QAccessible::ButtonMenu, this);
        m_menu->setObjectName(QStringLiteral("run-log-actions"));
        m_menu->setAccessibleName(QStringLiteral("Run log actions"));
        // The rows are made when the menu opens, so they act on the run shown then.
        connect(m_menu, &QAbstractButton::clicked, this, [this] { presentMenu(menuOptions(), m_menu, false); });
        row->addWidget(m_menu, 0, Qt::AlignVCenter);
    }

    connect(&m_model, &OrvaneAppModel::artifactBusySessionIDChanged, this, &RunArtifactActions::refresh);
    // The help text names the log once its location is known: a registered run knows it, an action
    // remembers it.
    for (const auto signal : {&OrvaneAppModel::artifactLocationsChanged, &OrvaneAppModel::runStatusesChanged, &OrvaneAppModel::activeSessionIDChanged})
        connect(&m_model, signal, this, &RunArtifactActions::refresh);
    refresh();
}

// The menu needs no update here, because its rows are made on opening.
void RunArtifactActions::setSessionID(const QString &sessionID)
{
    if (sessionID == m_sessionID) return;
    m_sessionID = sessionID;
    refresh();
}

// The model names one busy run, so an action on another run leaves this false and the copy button
// usable.
bool RunArtifactActions::busy() const
{
    return m_model.artifactBusySessionID() == m_sessionID;
}

QList<OvMenuOption> RunArtifactActions::menuOptions() const
{
    // The options hold a copy of the id and the model's address, not this widget: options already
    // made keep their run after setSessionID(), and the model must outlive them.
    const QString run = m_sessionID;
    OrvaneAppModel *model = &m_model;
    // Not disabled while the copy runs: a second request replaces the first.
    return {OvMenuOption::item(QStringLiteral("Copy Run Context"), [model, run] { model->performArtifactAction(RunArtifactAction::copyContext, run); }),
            OvMenuOption::item(QStringLiteral("Reveal Log in File Manager"), [model, run] { model->performArtifactAction(RunArtifactAction::reveal, run); })};
}

QString RunArtifactActions::copyIdentifier(bool prominent, const QString &identifierPrefix, const QString &sessionID)
{
    // With the prefix "drawer" and run "42" the small form gives "drawer-42"; the prominent name
    // ignores both.
    return prominent ? QStringLiteral("copy-log-path") : identifierPrefix + QLatin1Char('-') + sessionID;
}

QString RunArtifactActions::copyHelp(const std::optional<QUrl> &location)
{
    return location ? filePath(*location) : QString::fromLatin1(genericCopyHelp);
}

void RunArtifactActions::refresh()
{
    const bool running = busy();
    m_copy->setBusy(running);
    m_copy->setEnabled(!running);
    m_copy->setObjectName(copyIdentifier(m_prominent, m_identifierPrefix, m_sessionID));
    setPlainToolTip(m_copy, copyHelp(m_model.artifactLocation(m_sessionID)));
}

} // namespace orvane
