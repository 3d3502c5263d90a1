/*
 * Shows one run as a row with its icon, title, details, time, duration and outcome, beside a
 * button that copies the log path. values() turns the session and its run status into plain
 * display values; refresh() calls it when run statuses change and leaves a filled row alone if the
 * result is the same. refreshCopy() looks after the copy button, on signals about artifact actions
 * and locations, and restyle() sets the label colours. Object names are built from the context and
 * the run id.
 */
#include "Orvane/RunPanes/RunHistoryRow.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtCore/QFileInfo>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace run_history_row_detail {

// The clickable part of a row: its children draw it, the button only takes the click.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The ring needs both the tracker's flag, which is fed with the reasons for focus changes,
        // and the focus itself.
        if (!m_focus.active || !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeRounded(painter, QRectF(rect()), 6, OvTheme::current().accent(), 2);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        m_focus.focusIn(event->reason());
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_focus.focusOut(event->reason());
        QAbstractButton::focusOutEvent(event);
    }

private:
    KeyboardFocus m_focus;
};

QString capitalized(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace run_history_row_detail

// Pure values.

RunHistoryRow::Values RunHistoryRow::values(const ConsoleSessionSummary &session, const std::optional<AppRunStatus> &status,
                                            bool isLive, bool showsProject)
{
    Values values;
    values.isLive = isLive;
    // A failed record asks for attention even while the run is live; otherwise only a live run
    // with a stop marked as a fault does. A finished run with another record does not, whatever
    // its status entry says.
    if (session.status == QLatin1String("failed"))
        values.needsAttention = true;
    else if (isLive)
        values.needsAttention = status && status->stop && status->stop->isFault;
    const RunDisplay::RecordedOutcome recorded = RunDisplay::recordedOutcome(session.status, session.metadataJSON);
    // A live run shows its current state. Without a status entry it falls back to the recorded
    // word, which is why the record is read for live runs too.
    values.outcome = isLive && status ? run_history_row_detail::capitalized(toString(status->state)) : recorded.word;
    // Left unset while live; refresh() then hides the duration label.
    if (!isLive) values.duration = RunDisplay::elapsed(session.createdAt, session.finishedAt);
    // Only a missing value falls through, from target name to bundle identifier to "Application";
    // a name that is present but empty stays empty.
    values.title = session.targetName.value_or(session.bundleIdentifier.value_or(QStringLiteral("Application")));
    values.configuration = session.configuration.value_or(QString());
    QStringList details;
    if (showsProject && session.container) details << projectName(*session.container);
    details << session.deviceName.value_or(QStringLiteral("Device not recorded"));
    // With the project shown, container "/work/Shop.xcodeproj" and device "Bench" give "Shop  ·
    // Bench"; without it, just "Bench".
    values.details = details.join(QStringLiteral("  \u00B7  "));
    // Attention outranks live, and live outranks the recorded kind; the badge below follows the
    // same order, with neutral for the rest.
    values.symbol = values.needsAttention ? QStringLiteral("exclamationmark.circle")
                    : isLive              ? QStringLiteral("play.circle")
                                          : symbol(recorded.kind);
    values.badge = values.needsAttention ? OvStatusBadge::Kind::fault : isLive ? OvStatusBadge::Kind::active : OvStatusBadge::Kind::neutral;
    return values;
}

QString RunHistoryRow::symbol(RunDisplay::OutcomeKind kind)
{
    // No default case, so compilers that check enum switches can point out a kind added later;
    // saved leaves the switch for the plain circle.
    switch (kind) {
    case RunDisplay::OutcomeKind::success: return QStringLiteral("checkmark.circle");
    case RunDisplay::OutcomeKind::failure: return QStringLiteral("exclamationmark.circle");
    case RunDisplay::OutcomeKind::stopped: return QStringLiteral("stop.circle");
    case RunDisplay::OutcomeKind::ended: return QStringLiteral("minus.circle");
    case RunDisplay::OutcomeKind::unfinished: return QStringLiteral("circle.dotted");
    case RunDisplay::OutcomeKind::saved: break;
    }
    return QStringLiteral("circle");
}

// QFileInfo sees an empty file name in a path ending with a slash, so trailing slashes go first:
// "/work/Shop.beta.xcodeproj/" gives "Shop.beta", as only the last suffix is cut. A lone "/" is
// kept and gives an empty name.
QString RunHistoryRow::projectName(const QString &container)
{
    QString path = container;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return QFileInfo(path).completeBaseName();
}

QString RunHistoryRow::identifier(const QString &context, const QString &sessionID)
{
    // Run 42 becomes "session-42" in the history and "recent-session-42" in any other context.
    return (context == QLatin1String("history") ? QStringLiteral("session-") : QStringLiteral("recent-session-")) + sessionID;
}

QString RunHistoryRow::buttonIdentifier(const QString &context, const QString &sessionID)
{
    return QStringLiteral("inspect-") + context + QStringLiteral("-session-") + sessionID;
}

QString RunHistoryRow::copyIdentifier(const QString &context, const QString &sessionID)
{
    return context + QStringLiteral("-copy-log-path-") + sessionID;
}

QString RunHistoryRow::accessibilityLabel(const ConsoleSessionSummary &session, const QString &outcome, const QLocale &locale,
                                          const QTimeZone &zone)
{
    return session.targetName.value_or(QStringLiteral("Run")) + QStringLiteral(", ") + outcome + QStringLiteral(", ")
           + RunDisplay::time(session.createdAt, locale, zone);
}

QString RunHistoryRow::copyHelp(const std::optional<QUrl> &location)
{
    // toLocalFile() gives an empty string for a URL that is not a local file.
    if (location) return location->toLocalFile();
    return QStringLiteral("Copy the full log path for this run, without exporting or opening the console");
}

// The row.

RunHistoryRow::RunHistoryRow(OrvaneAppModel &model, const ConsoleSessionSummary &session, bool selected, const QString &context,
                             bool showsProject, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_model(model), m_session(session), m_selected(selected), m_context(context), m_showsProject(showsProject),
      m_action(std::move(action))
{
    setObjectName(identifier(context, session.id));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_button = new run_history_row_detail::RowButton(this);
    m_button->setObjectName(buttonIdentifier(context, session.id));
    auto *label = new QHBoxLayout(m_button);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(12);
    // The colour is worked out from m_values when asked for, so refresh() has to store the new
    // values before it repaints the icon. The symbol given here stands only until the first
    // refresh().
    m_icon = new OvSymbolView(QStringLiteral("checkmark.circle"), 18, [this](const OvTheme &theme) {
        return m_values.needsAttention ? theme.fault() : m_values.isLive ? theme.accent() : theme.secondary();
    }, m_button);
    // Measured once, so later symbols do not shift the titles: a hint of 18 px gets 22, one of 24
    // px keeps 24.
    m_icon->setFixedWidth(std::max(22, m_icon->sizeHint().width()));
    label->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_title = inspection_text::plainLabel(QString(), OvTheme::labelFont(), m_button);
    m_title->setObjectName(QStringLiteral("run-title"));
    m_configuration = inspection_text::plainLabel(QString(), OvTheme::captionFont(), m_button);
    m_configuration->setObjectName(QStringLiteral("run-configuration"));
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_configuration);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    m_details = new ElidedLabel(QString(), Qt::ElideMiddle, m_button);
    m_details->setObjectName(QStringLiteral("run-details"));
    m_details->setFont(OvTheme::captionFont());
    texts->addWidget(m_details);
    label->addLayout(texts, 1);
    label->addSpacing(12);
    // Set once, as the row keeps the same session; the tooltip has the recorded text itself.
    m_time = inspection_text::plainLabel(RunDisplay::time(session.createdAt), OvTheme::captionFont(), m_button);
    m_time->setObjectName(QStringLiteral("run-time"));
    setPlainToolTip(m_time, session.createdAt.value_or(QString()));
    label->addWidget(m_time);
    m_duration = inspection_text::plainLabel(QString(), OvTheme::captionFont(), m_button);
    m_duration->setObjectName(QStringLiteral("run-duration"));
    setPlainToolTip(m_duration, QStringLiteral("How long this run took"));
    label->addWidget(m_duration);
    m_badge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, m_button);
    m_badge->setObjectName(QStringLiteral("run-outcome"));
    auto *badgeBox = new QWidget(m_button);
    // The box holds the badge at its right end: a 60 px badge leaves 22 px free on its left, so
    // outcomes of different length, up to 82 px, keep the columns before them in place.
    badgeBox->setMinimumWidth(82);
    auto *badgeRow = new QHBoxLayout(badgeBox);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addStretch(1);
    badgeRow->addWidget(m_badge);
    label->addWidget(badgeBox);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row without an action ignores the click.
        if (m_action) m_action();
    });
    row->addWidget(m_button, 1);

    // A sibling of the row button, not its child, so copying does not open the run.
    m_copy = new OvButton(QString(), OvActionRole::quiet, true, this);
    m_copy->setSymbol(QStringLiteral("doc.on.doc"));
    m_copy->setObjectName(copyIdentifier(context, session.id));
    m_copy->setAccessibleName(QStringLiteral("Copy Log Path"));
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_model.performArtifactAction(RunArtifactAction::copyPath, m_session.id); });
    row->addWidget(m_copy);

    connect(&m_model, &OrvaneAppModel::runStatusesChanged, this, &RunHistoryRow::refresh);
    connect(&m_model, &OrvaneAppModel::artifactBusySessionIDChanged, this, &RunHistoryRow::refreshCopy);
    connect(&m_model, &OrvaneAppModel::artifactLocationsChanged, this, &RunHistoryRow::refreshCopy);
    refresh();
    refreshCopy();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

void RunHistoryRow::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void RunHistoryRow::refresh()
{
    const QMap<QString, AppRunStatus> &statuses = m_model.runStatuses();
    const auto found = statuses.constFind(m_session.id);
    const std::optional<AppRunStatus> status = found == statuses.cend() ? std::nullopt : std::optional<AppRunStatus>(*found);
    const Values next = values(m_session, status, m_model.isRunLive(m_session.id), m_showsProject);
    // The empty title marks a row not filled yet; without that test, first values equal to the
    // default ones would leave it blank.
    if (next == m_values && !m_title->text().isEmpty()) return;
    m_values = next;
    m_icon->setSymbol(next.symbol);
    // The colour can change while the symbol stays: a recorded failure kind and a run needing
    // attention share exclamationmark.circle.
    m_icon->update();
    m_title->setText(next.title);
    m_configuration->setText(next.configuration);
    m_details->setFullText(next.details);
    m_duration->setVisible(next.duration.has_value());
    m_duration->setText(next.duration.value_or(QString()));
    m_badge->setText(next.outcome);
    m_badge->setKind(next.badge);
    m_button->setAccessibleName(accessibilityLabel(m_session, next.outcome));
}

void RunHistoryRow::refreshCopy()
{
    // Disabled only while this run's own action is under way; an action on another run leaves it
    // usable.
    m_copy->setEnabled(m_model.artifactBusySessionID() != m_session.id);
    setPlainToolTip(m_copy, copyHelp(m_model.artifactLocation(m_session.id)));
}

void RunHistoryRow::restyle()
{
    const OvTheme theme = OvTheme::current();
    inspection_text::setForeground(m_title, theme.text());
    inspection_text::setForeground(m_configuration, theme.secondary());
    inspection_text::setForeground(m_details, theme.secondary());
    inspection_text::setForeground(m_time, theme.secondary());
    inspection_text::setForeground(m_duration, theme.secondary());
    // Repaints the selection plate, whose colour is read in paintEvent().
    update();
}

void RunHistoryRow::paintEvent(QPaintEvent *)
{
    // An unselected row paints nothing and lets its parent show through; the plate of a selected
    // one lies beneath the children and fills the margins too.
    if (!m_selected) return;
    QPainter painter(this);
    painter.fillRect(rect(), OvTabButton::plate(OvTheme::current(), true));
}

} // namespace orvane
