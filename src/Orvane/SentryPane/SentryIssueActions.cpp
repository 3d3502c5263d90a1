/*
 * Builds the band of controls for one Sentry issue and turns clicks into calls on the Sentry
 * model, the clipboard or a project terminal. setEntry stores the entry and the busy flag, and the
 * click handlers read that stored entry when they fire, so a click acts on the issue set last.
 * Status changes go out through perform, and the status buttons change only at the next setEntry.
 * Both hand-offs take their text from copyBrief for the same project and issue. The groups and the
 * hint are placed by hand in arrange, so code that changes a text or a visibility calls
 * updateGeometry and arrange afterwards.
 */
#include "Orvane/SentryPane/SentryIssueActions.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/SentryPane/SentryIssueRow.h"
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace orvane {

namespace {

// The pixmap is drawn in the text colour of the moment and does not follow the theme, so the
// constructor's restyle makes the icons again.
QIcon bandIcon(const QString &name) { return QIcon(QPixmap::fromImage(OvSymbol::image(name, 14, OvTheme::current().text(), 2))); }

// An empty text gives an icon-only button, as for More. InstantPopup opens the menu on the press
// itself, so these buttons need no clicked handler.
QToolButton *bandMenuButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setFont(OvTheme::bodyFont());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    button->setMenu(new QMenu(button));
    return button;
}

// Moves the items into a new row without margins. Hidden items drop out of the row's size hint,
// which lets fits and arrange work from the two groups alone, whichever buttons are showing.
QWidget *bandRow(QWidget *parent, const QList<QWidget *> &items)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *item : items) {
        item->setParent(row);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    return row;
}

} // namespace

// The models and the navigation are kept as QPointers, so the handlers test them at the time of
// use. Without terminals the send menu offers only its disabled line; without navigation a paste
// still works but no terminal is brought forward.
SentryIssueActions::SentryIssueActions(AppSentry &sentry, const QUuid &project, WorkspaceNavigation *navigation, AppTerminals *terminals,
                                       SentryHandOffTiming timing, QWidget *parent)
    : QWidget(parent), m_sentry(&sentry), m_project(project), m_navigation(navigation), m_terminals(terminals), m_timing(timing)
{
    setObjectName(QStringLiteral("crashes-actions"));
    m_reopen = new OvButton(QStringLiteral("Reopen"), OvActionRole::secondary, false, this);
    m_reopen->setObjectName(QStringLiteral("crashes-reopen"));
    m_resolve = new OvButton(QStringLiteral("Resolve"), OvActionRole::secondary, false, this);
    m_resolve->setObjectName(QStringLiteral("crashes-resolve"));
    m_archive = bandMenuButton(QStringLiteral("crashes-archive"), QStringLiteral("Archive"), this);
    m_more = bandMenuButton(QStringLiteral("crashes-more"), QString(), this);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setPlainToolTip(m_more, QStringLiteral("More issue actions"));
    m_more->setAccessibleName(QStringLiteral("More issue actions"));
    m_moreMenu = m_more->menu();
    m_copy = new OvButton(QStringLiteral("Copy for Agent"), OvActionRole::secondary, false, this);
    m_copy->setObjectName(QStringLiteral("crashes-copy-agent"));
    m_copy->setSymbol(QStringLiteral("doc.on.doc"));
    setPlainToolTip(m_copy, QStringLiteral("Copy a Markdown summary of this issue for a coding agent"));
    m_send = bandMenuButton(QStringLiteral("crashes-send-terminal"), QStringLiteral("Send to Terminal"), this);
    setPlainToolTip(m_send, QStringLiteral("Paste this issue's summary into a project terminal without sending it"));
    m_sendMenu = m_send->menu();
    m_sendMenu->setObjectName(QStringLiteral("crashes-send-terminal-menu"));
    // Filled at each opening, because the tabs and their live state can change between two
    // openings.
    connect(m_sendMenu, &QMenu::aboutToShow, this, &SentryIssueActions::buildSendMenu);

    m_status = bandRow(this, {m_reopen, m_resolve, m_archive, m_more});
    m_handOff = bandRow(this, {m_copy, m_send});
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("crashes-send-hint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setFont(OvTheme::captionFont());
    // Without this explicit hide the label would appear together with its parent and take up room
    // under the rows.
    m_hint->hide();
    m_hintTimer = new QTimer(this);
    m_hintTimer->setObjectName(QStringLiteral("crashes-send-hint-wait"));
    m_hintTimer->setSingleShot(true);
    m_hintTimer->setInterval(int(m_timing.refusal.count()));
    connect(m_hintTimer, &QTimer::timeout, this, [this] {
        m_hint->hide();
        updateGeometry();
        arrange();
    });

    // Makes a click handler bound to one status change. The issue id is not bound: it is read from
    // m_entry at the click, so connections made once here serve whatever entry setEntry stored
    // last.
    auto perform = [this](SentryStatusChange change) {
        return [this, change] {
            if (m_sentry) m_sentry->perform(change, m_entry.id(), m_project);
        };
    };
    connect(m_reopen, &OvButton::clicked, this, perform(SentryStatusChange::reopen));
    connect(m_resolve, &OvButton::clicked, this, perform(SentryStatusChange::resolve));
    m_archive->menu()->addAction(QStringLiteral("Until Escalating"), this, perform(SentryStatusChange::archiveUntilEscalating));
    m_archive->menu()->addAction(QStringLiteral("Forever"), this, perform(SentryStatusChange::archiveForever));
    connect(m_copy, &OvButton::clicked, this, &SentryIssueActions::copyForAgent);

    const auto restyle = [this] {
        m_more->setIcon(bandIcon(QStringLiteral("ellipsis.circle")));
        m_send->setIcon(bandIcon(QStringLiteral("terminal")));
        QPalette palette = m_hint->palette();
        palette.setColor(QPalette::WindowText, OvTheme::current().fault());
        m_hint->setPalette(palette);
    };
    followAppearance(this, restyle);
    // The direct call sets the first icons and the hint's colour.
    restyle();
}

// Resolved and ignored issues get Reopen; any other status, also one unknown here, gets Resolve
// and Archive. Busy disables these buttons and the next-release action but leaves copying and
// sending usable.
void SentryIssueActions::setEntry(const SentryIssueEntry &entry, bool busy)
{
    m_entry = entry;
    m_busy = busy;
    const QString &status = entry.issue.status;
    const bool reopens = status == QLatin1String("resolved") || status == QLatin1String("ignored");
    m_reopen->setVisible(reopens);
    m_resolve->setVisible(!reopens);
    m_archive->setVisible(!reopens);
    m_reopen->setEnabled(!busy);
    m_resolve->setEnabled(!busy);
    m_archive->setEnabled(!busy);
    // Comes after m_entry and m_busy are stored, because the menu is built from both. The swapped
    // buttons also change the width of the status group, so the rows are placed again.
    buildMoreMenu();
    updateGeometry();
    arrange();
}

// clear deletes the actions the menu owns, so no pointer to one may be kept across setEntry. An
// ignored issue can still be resolved in the next release; a resolved one cannot. The link actions
// appear only for a permalink that sentryOpensAsLink accepts.
void SentryIssueActions::buildMoreMenu()
{
    m_moreMenu->clear();
    if (m_entry.issue.status != QLatin1String("resolved")) {
        QAction *next = m_moreMenu->addAction(QStringLiteral("Resolve in Next Release"), this, [this] {
            if (m_sentry) m_sentry->perform(SentryStatusChange::resolveInNextRelease, m_entry.id(), m_project);
        });
        next->setEnabled(!m_busy);
    }
    if (sentryOpensAsLink(m_entry.issue.permalink)) {
        m_moreMenu->addAction(QStringLiteral("Open in Sentry"), this, [this] { openLink(m_sentry, m_entry.issue.permalink); });
        m_moreMenu->addAction(QStringLiteral("Copy Issue Link"), this, [this] { copyLink(m_entry.issue.permalink); });
    }
}

// Tabs that are not live stay listed but disabled, with the state after the title: a tab "api"
// whose label is "Stopped" would read "api · Stopped".
void SentryIssueActions::buildSendMenu()
{
    m_sendMenu->clear();
    const QList<ProjectTerminal> tabs = m_terminals ? m_terminals->tabs(m_project) : QList<ProjectTerminal>();
    if (tabs.isEmpty()) {
        m_sendMenu->addAction(QStringLiteral("Start an agent terminal with + first"))->setEnabled(false);
        return;
    }
    for (const ProjectTerminal &tab : tabs) {
        // A list with entries proves that m_terminals is set, so it is used here without another
        // test.
        const TerminalTabState state = m_terminals->state(tab.id);
        const QString title = state.isLive() ? tab.title : tab.title + QStringLiteral(" \u00B7 ") + state.label();
        // The id is captured by value because the loop's tab is gone when the action fires.
        // sendToTerminal tests the live state again, since the terminal can stop while the menu is
        // open.
        QAction *action = m_sendMenu->addAction(sentryLiteralText(title), this, [this, id = tab.id] { sendToTerminal(id); });
        action->setData(tab.id);
        action->setEnabled(state.isLive());
    }
}

// The dereference comes last: it relies on sentryOpensAsLink returning false for an empty
// optional. A missing model or open function makes this a no-op.
void SentryIssueActions::openLink(AppSentry *sentry, const std::optional<QUrl> &url)
{
    if (sentry && sentryOpensAsLink(url) && sentry->services().open) sentry->services().open(*url);
}

// FullyEncoded keeps special characters percent-encoded, so a space in the address is copied as
// %20 and does not break the link where it is pasted.
void SentryIssueActions::copyLink(const std::optional<QUrl> &url)
{
    if (!sentryOpensAsLink(url)) return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url->toString(QUrl::FullyEncoded));
}

void SentryIssueActions::copyForAgent()
{
    if (!m_sentry) return;
    // Without a brief the clipboard keeps its contents, since it is cleared only once the new text
    // is in hand.
    const std::optional<QString> brief = m_sentry->copyBrief(m_project, m_entry.id());
    if (!brief) return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*brief);
    setCopied(true);
    // Each copy clears the mark on its own, so two quick copies end with the first one's wait.
    auto *wait = new QTimer(this);
    wait->setObjectName(QStringLiteral("crashes-copied-wait"));
    wait->setSingleShot(true);
    wait->setInterval(int(m_timing.copied.count()));
    // The timer is a child of the band, so it cannot fire after the band is gone. It is still
    // emitting timeout here, hence deleteLater and not delete.
    connect(wait, &QTimer::timeout, this, [this, wait] {
        setCopied(false);
        wait->deleteLater();
    });
    wait->start();
}

// The two labels differ in width, so a change of the mark can move the band between one row and
// two.
void SentryIssueActions::setCopied(bool on)
{
    m_copied = on;
    m_copy->setText(on ? QStringLiteral("Copied") : QStringLiteral("Copy for Agent"));
    m_copy->setSymbol(on ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    updateGeometry();
    arrange();
}

// The checks before the paste return false without a message; only a paste refused by the view
// shows the hint.
bool SentryIssueActions::sendToTerminal(const QUuid &tabID)
{
    if (!m_sentry || !m_terminals) return false;
    const std::optional<QString> brief = m_sentry->copyBrief(m_project, m_entry.id());
    if (!brief) return false;
    if (!m_terminals->state(tabID).isLive()) return false;
    TerminalViewRegistry *registry = TerminalViewRegistry::of(m_terminals);
    if (!registry) return false;
    // The view's paste drops control characters and brackets the text when the program asked for it;
    // several lines into a program that did not ask are refused, so no line of the brief runs as a command.
    if (!registry->controller(tabID).view().pasteText(*brief)) {
        showRefusal();
        return false;
    }
    // Reached only after the paste was accepted, so a refusal leaves the user beside the hint.
    if (m_navigation) m_navigation->showTerminal(tabID);
    return true;
}

// Starting a running timer restarts it, so a second refusal gives the hint its full time again.
// The hint is shown before the arrangement, which skips it while hidden.
void SentryIssueActions::showRefusal()
{
    m_hint->setText(refusalText);
    m_hint->show();
    m_hintTimer->start();
    updateGeometry();
    arrange();
}

// Arrangement: one row when it fits, else two.

bool SentryIssueActions::fits(int width) const
{
    // The gap counts too: groups 200 and 190 wide fit a width of 398 but not 397.
    return m_status->sizeHint().width() + 8 + m_handOff->sizeHint().width() <= width;
}

// Must agree with arrange, or the hint or the lower row would not fit the height given. Groups 28
// and 24 high need 28 in one row and 28 + 8 + 24 = 60 in two; a hint 16 high adds 24.
int SentryIssueActions::heightForWidth(int width) const
{
    const int status = m_status->sizeHint().height();
    const int handOff = m_handOff->sizeHint().height();
    int height = fits(width) ? std::max(status, handOff) : status + 8 + handOff;
    if (!m_hint->isHidden()) height += 8 + m_hint->heightForWidth(width);
    return height;
}

QSize SentryIssueActions::sizeHint() const
{
    const int width = m_status->sizeHint().width() + 8 + m_handOff->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

// As wide as the wider group only, which is always too narrow for one row, so the height returned
// is that of the stacked form.
QSize SentryIssueActions::minimumSizeHint() const
{
    const int width = std::max(m_status->sizeHint().width(), m_handOff->sizeHint().width());
    return QSize(width, heightForWidth(width));
}

void SentryIssueActions::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SentryIssueActions::arrange()
{
    const int width = this->width();
    const QSize status = m_status->sizeHint();
    const QSize handOff = m_handOff->sizeHint();
    m_oneRow = fits(width);
    int bottom = 0;
    if (m_oneRow) {
        // Each group is centred in the taller one's height: beside a status group 28 high, a
        // hand-off group 24 high starts at 2.
        const int row = std::max(status.height(), handOff.height());
        m_status->setGeometry(0, (row - status.height()) / 2, status.width(), status.height());
        m_handOff->setGeometry(width - handOff.width(), (row - handOff.height()) / 2, handOff.width(), handOff.height());
        bottom = row;
    } else {
        m_status->setGeometry(0, 0, status.width(), status.height());
        m_handOff->setGeometry(0, status.height() + 8, handOff.width(), handOff.height());
        bottom = status.height() + 8 + handOff.height();
    }
    if (!m_hint->isHidden()) m_hint->setGeometry(0, bottom + 8, width, m_hint->heightForWidth(width));
}

} // namespace orvane
