/*
 * Shows, under a run, either how the last artifact action ended or where the run's log lies, and
 * hides itself when there is neither. Both blocks are built once and stay; a single refresh step
 * chooses between them from the model's present state and fills the chosen one. Changes in the
 * model, a new run and a new appearance all lead to that same step, so nothing else decides what
 * is visible.
 */
#include "Orvane/RunPanes/ArtifactFeedback.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/ArtifactSymbolButton.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtCore/QDir>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// Changes a copy of the widget's own palette, so its other colours stay. The colour is a fixed
// value and does not follow the theme by itself.
void setArtifactTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Plain text is forced because a label otherwise guesses the format, and a message containing
// "<b>" would be shown as markup.
QLabel *artifactPlainLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ArtifactFeedback::ArtifactFeedback(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model), m_showStatus(true)
{
    build();
}

// The model is kept by reference and must outlive the widget.
ArtifactFeedback::ArtifactFeedback(OrvaneAppModel &model, QString sessionID, bool showStatus, QWidget *parent)
    : QWidget(parent), m_model(model), m_sessionID(std::move(sessionID)), m_showStatus(showStatus)
{
    build();
}

// Runs once, from either constructor. Every part must exist before the refresh() at its end, which
// uses the pointers without checking them.
void ArtifactFeedback::build()
{
    setObjectName(QStringLiteral("artifact-feedback-line"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    // The outcome of the last action.
    m_feedbackBlock = new QWidget(this);
    auto *block = new QVBoxLayout(m_feedbackBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    m_statusLine = new QWidget(m_feedbackBlock);
    auto *status = new QHBoxLayout(m_statusLine);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    // Made without a tint, since showFeedback() sets symbol and colour for each outcome.
    m_statusSymbol = new OvSymbolView(QStringLiteral("checkmark.circle"), 12, {}, m_statusLine);
    status->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    m_message = artifactPlainLabel(OvTheme::captionFont(), m_statusLine);
    m_message->setObjectName(QStringLiteral("artifact-feedback-message"));
    status->addWidget(m_message, 0, Qt::AlignVCenter);
    status->addStretch(1);
    m_dismiss = new ArtifactSymbolButton(QStringLiteral("xmark"), 12, QSize(18, 18), {}, QAccessible::Button, m_statusLine);
    m_dismiss->setObjectName(QStringLiteral("artifact-feedback-dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss log feedback"));
    setPlainToolTip(m_dismiss, QStringLiteral("Dismiss log feedback"));
    // The click only tells the model; the line itself changes when artifactFeedbackChanged runs
    // refresh().
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_model.dismissArtifactFeedback(); });
    status->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    block->addWidget(m_statusLine);
    m_path = new ElidedLabel(QString(), Qt::ElideMiddle, m_feedbackBlock);
    m_path->setObjectName(QStringLiteral("artifact-feedback-path"));
    m_path->setFont(OvTheme::monoFont());
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->addWidget(m_path);
    // Starts empty; showFeedback() adds and removes its labels.
    m_issueBox = new QWidget(m_feedbackBlock);
    auto *issues = new QVBoxLayout(m_issueBox);
    issues->setContentsMargins(0, 0, 0, 0);
    issues->setSpacing(6);
    block->addWidget(m_issueBox);
    m_stack->addWidget(m_feedbackBlock);

    // Otherwise the run's log path.
    m_logLine = new QWidget(this);
    m_logLine->setObjectName(QStringLiteral("artifact-log-path"));
    auto *line = new QHBoxLayout(m_logLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new OvSymbolView(QStringLiteral("doc.text"), 12, [](const OvTheme &theme) { return theme.secondary(); }, m_logLine), 0,
                    Qt::AlignVCenter);
    m_logPath = new ElidedLabel(QString(), Qt::ElideMiddle, m_logLine);
    m_logPath->setFont(OvTheme::monoFont());
    line->addWidget(m_logPath, 1, Qt::AlignVCenter);
    m_stack->addWidget(m_logLine);

    connect(&m_model, &OrvaneAppModel::artifactFeedbackChanged, this, &ArtifactFeedback::refresh);
    // Where a run's log is: a registered run knows it, an action remembers it.
    for (const auto signal : {&OrvaneAppModel::artifactLocationsChanged, &OrvaneAppModel::runStatusesChanged, &OrvaneAppModel::activeSessionIDChanged})
        connect(&m_model, signal, this, &ArtifactFeedback::refresh);
    // Text colours are stored in palettes as fixed values, so they have to be set again when the
    // appearance changes.
    followAppearance(this, [this] { refresh(); });
    refresh();
}

// A fixed run wins over the feedback's run, even when the feedback is about another one; refresh()
// compares the two.
std::optional<QString> ArtifactFeedback::sessionID() const
{
    if (m_sessionID) return m_sessionID;
    const auto &feedback = m_model.artifactFeedback();
    return feedback ? std::optional<QString>(feedback->sessionID) : std::nullopt;
}

void ArtifactFeedback::setSessionID(const QString &sessionID)
{
    // An unset ID equals no string, not even an empty one, so the first call always goes through
    // and ties a line that followed the feedback to one run from then on.
    if (m_sessionID == sessionID) return;
    m_sessionID = sessionID;
    refresh();
}

QString ArtifactFeedback::abbreviatedPath(const QString &path, const QString &home)
{
    // An empty home would match between all characters, and "/" would turn "/var/log" into
    // "~var~log".
    if (home.isEmpty() || home == QLatin1String("/")) return path;
    QString shown = path;
    return shown.replace(home, QStringLiteral("~"));
}

// Feedback comes first, but only for this very run: a line for run "A" shows A's log path while
// the feedback is about "B". A line without a fixed run takes its ID from the feedback, so it
// shows that feedback or nothing, never a log path.
void ArtifactFeedback::refresh()
{
    const std::optional<QString> run = sessionID();
    const auto &feedback = m_model.artifactFeedback();
    std::optional<QUrl> location;
    if (run && m_showStatus && feedback && feedback->sessionID == *run) {
        m_shown = Shown::feedback;
        showFeedback();
    } else if (run && (location = m_model.artifactLocation(*run))) {
        m_shown = Shown::logPath;
        showLogPath(filePath(*location));
    } else {
        m_shown = Shown::nothing;
    }
    // At most one block is visible. The block not chosen keeps its old texts, which are filled
    // anew before it is shown again.
    m_feedbackBlock->setVisible(m_shown == Shown::feedback);
    m_logLine->setVisible(m_shown == Shown::logPath);
    setVisible(m_shown != Shown::nothing);
}

// Requires feedback in the model, which refresh() has checked; the optional is dereferenced here
// without a test.
void ArtifactFeedback::showFeedback()
{
    const ArtifactActionFeedback &feedback = *m_model.artifactFeedback();
    const OvTheme theme = OvTheme::current();
    const bool clean = feedback.issues.isEmpty();
    const QColor tone = clean ? theme.success() : theme.warning();
    m_statusSymbol->setSymbol(clean ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.circle"));
    // The tint captures only the outcome and takes its colour from the theme it is given, unlike
    // the label colours set below.
    m_statusSymbol->setTint([clean](const OvTheme &now) { return clean ? now.success() : now.warning(); });
    m_message->setText(feedback.message);
    setArtifactTextColor(m_message, tone);
    m_dismiss->setTint([clean](const OvTheme &now) { return clean ? now.success() : now.warning(); });

    // Feedback without a path hides the label and also empties it, so no earlier path stays
    // behind.
    m_path->setVisible(feedback.path.has_value());
    m_path->setFullText(feedback.path.value_or(QString()));
    setArtifactTextColor(m_path, theme.secondary());

    // One line per problem, in order.
    while (m_issues.size() > feedback.issues.size()) delete m_issues.takeLast();
    // Labels are reused between feedbacks. Going from three problems to one deletes the last two;
    // going on to two rewrites the first and makes one new label. Since `i` rises by one and each
    // new label is appended, the index is never past the end of the list when it is used below.
    for (qsizetype i = 0; i < feedback.issues.size(); ++i) {
        if (i == m_issues.size()) {
            QLabel *label = artifactPlainLabel(OvTheme::captionFont(), m_issueBox);
            label->setWordWrap(true);
            m_issueBox->layout()->addWidget(label);
            m_issues.push_back(label);
        }
        m_issues[i]->setText(feedback.issues[i]);
        setArtifactTextColor(m_issues[i], theme.warning());
    }
    m_issueBox->setVisible(!m_issues.isEmpty());
}

void ArtifactFeedback::showLogPath(const QString &path)
{
    // Only the visible text is shortened; the tooltips carry the full path, on the line as well as
    // on the label, so that the symbol beside it is covered too.
    m_logPath->setFullText(abbreviatedPath(path, QDir::homePath()));
    setArtifactTextColor(m_logPath, OvTheme::current().secondary());
    setPlainToolTip(m_logLine, path);
    setPlainToolTip(m_logPath, path);
}

} // namespace orvane
