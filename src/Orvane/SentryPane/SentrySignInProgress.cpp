/*
 * Builds the waiting view once and afterwards only repaints it from the sign-in state that
 * AppSentry holds. The buttons do not touch the view: they call the model or hand on the link, and
 * whatever changes comes back through signInChanged, which runs redraw. An appearance change runs
 * the same redraw, so texts, visibility, enabled states and colours are decided in one place.
 */
#include "Orvane/SentryPane/SentrySignInProgress.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/SentryPane/SentryIssueActions.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

QString SentrySignInProgress::openingText() { return QStringLiteral("Opening Sentry in your default browser\u2026"); }

QString SentrySignInProgress::openedText() { return QStringLiteral("Sentry opened in your default browser. Confirm access there, then return to Orvane."); }

QString SentrySignInProgress::refusedText()
{
    return QStringLiteral("Your browser could not be opened. Copy the link, open it in your browser and confirm access there, then return to Orvane.");
}

// The model is held through a QPointer because the view does not own it: once it is destroyed the
// pointer reads null, and the button handlers and redraw do nothing.
SentrySignInProgress::SentrySignInProgress(AppSentry &sentry, QWidget *parent) : QWidget(parent), m_sentry(&sentry)
{
    setObjectName(QStringLiteral("crashes-signing-in"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    m_mark = new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::small);
    m_mark->setObjectName(QStringLiteral("crashes-signing-in-progress"));
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    m_title = inspection_text::plainLabel(QString(), OvTheme::systemFont(17, QFont::DemiBold), this);
    m_title->setObjectName(QStringLiteral("crashes-signing-in-title"));
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_detail = inspection_text::plainLabel(openingText(), OvTheme::systemFont(13), this);
    m_detail->setObjectName(QStringLiteral("crashes-signing-in-detail"));
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    // The fixed width makes the wrapping predictable: redraw asks the label for its height at
    // exactly this width.
    m_detail->setFixedWidth(380);
    column->addWidget(m_detail, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_copyLink = new OvButton(QStringLiteral("Copy Link"), OvActionRole::secondary, false, this);
    m_copyLink->setObjectName(QStringLiteral("crashes-copy-connect-link"));
    buttons->addWidget(m_copyLink);
    m_reopen = new OvButton(QStringLiteral("Open Browser Again"), OvActionRole::secondary, false, this);
    m_reopen->setObjectName(QStringLiteral("crashes-reopen-connect"));
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::quiet, false, this);
    m_cancel->setObjectName(QStringLiteral("crashes-cancel-connect"));
    buttons->addWidget(m_reopen);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // The address is read at the click, not when the button is built, so the link copied belongs
    // to the sign-in as it stands then.
    connect(m_copyLink, &QAbstractButton::clicked, this, [this] {
        if (m_sentry) SentryIssueActions::copyLink(m_sentry->signIn().address);
    });
    connect(m_reopen, &QAbstractButton::clicked, this, [this] {
        if (m_sentry) m_sentry->reopenSignInPage();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_sentry) m_sentry->cancelSignIn();
    });
    connect(&sentry, &AppSentry::signInChanged, this, &SentrySignInProgress::redraw);
    followAppearance(this, [this] { redraw(); });
    // Has to come last: redraw uses the mark, both labels and all three buttons without a null
    // test, and those pointers have no value before the lines above create them.
    redraw();
}

// The title tests finishing before refused, so a connection being completed is announced as such
// whatever became of the browser page. The detail text goes in before its height is taken, since
// openingText and refusedText wrap to different numbers of lines.
void SentrySignInProgress::redraw()
{
    if (!m_sentry) return;
    const OvTheme theme = OvTheme::current();
    const bool finishing = m_sentry->signIn().phase == SentrySignIn::Phase::finishing;
    const bool refused = m_sentry->signIn().refused;
    m_title->setText(finishing ? QStringLiteral("Finishing the Sentry connection…")
                     : refused ? QStringLiteral("Open the link in your browser")
                               : QStringLiteral("Approve Orvane in your browser"));
    // Nothing is under way while the desktop refused the page: the user has to act.
    m_mark->setVisible(!refused);
    // Opened only once the desktop said so: xdg-open may still end with "no handler".
    m_detail->setText(refused ? refusedText() : m_sentry->signIn().pageOpening() ? openingText() : openedText());
    // A centred item gets its size hint, not a height for its width: the wrapped lines set the height.
    m_detail->setFixedHeight(m_detail->heightForWidth(m_detail->width()));
    m_copyLink->setVisible(refused);
    // A disabled button hands its focus to whatever follows it in the window; the view keeps it
    // instead, so the pane passes it on to its next page once the connection is made.
    if (finishing && (m_reopen->hasFocus() || m_cancel->hasFocus() || m_copyLink->hasFocus())) setFocus(Qt::OtherFocusReason);
    // Both are disabled only after the focus check above; once disabled they would no longer hold
    // the focus, and the check would miss them.
    m_reopen->setEnabled(!finishing);
    m_cancel->setEnabled(!finishing);
    // The theme is fetched anew on each redraw, which is how a switch of appearance reaches the
    // mark and the detail's colour.
    m_mark->setTheme(theme);
    inspection_text::setForeground(m_detail, theme.secondary());
}

} // namespace orvane
