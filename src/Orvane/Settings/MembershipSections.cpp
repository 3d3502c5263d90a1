/*
 * Builds the account, diagnostics and about pages of the settings. Each page is a widget whose
 * constructor lays out its cards once, connects the signals of its models and then runs its
 * refresh methods, which bring texts, enabled states and model notices in line with the models.
 * Switches, fields and the sign-out and submit buttons hand the user's wish to a model or to an
 * action given at construction, and the page redraws when a model signals a change. The pages hold
 * their models by reference, so the models must outlive them. Notices drawn from a model are
 * deleted and remade on refresh, so a pointer to one is good only until the next refresh.
 */
#include "Orvane/Settings/MembershipSections.h"

#include "Orvane/App/ZembraServices.h"
#include "Orvane/Account/AccountPaneText.h"
#include "Orvane/Account/AccountSections.h"
#include "Orvane/Account/OurAppsView.h"
#include "Orvane/AppIdentity.h"
#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/SupportReport.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Settings/SettingsParts.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {


// A free coroutine, not a coroutine lambda: its parameters are copied into the coroutine frame,
// whereas the captures of a lambda would go away with the lambda object while the check-in is
// still suspended. The model itself is only pointed to and must live until the task ends. Callers
// pass 0 ms for a check-in the user asked for and 60 s for the one made when the page appears.
platform::ModelTask<> refreshAccount(tavrin::AccountModel *model, std::chrono::milliseconds minimumInterval)
{
    auto checkIn = model->refresh(minimumInterval);
    co_await checkIn;
}

// Signs out through the hub and not through the account model alone. As with refreshAccount, the
// pointer is copied into the coroutine frame, but the hub it points to has to outlive the task.
platform::ModelTask<> signOutOfServices(ZembraServices *services)
{
    auto signOut = services->signOut();
    co_await signOut;
}

// The services card while no status is known: whether a check-in reached the service, and what it
// answered when it failed all the same.
QString unreachedServiceLine(const std::optional<tavrin::TavrinError> &answered)
{
    // The tests run from the least known to the most specific answer: no stored error means that
    // no answer came, a status error names its code, and what is left over counts as an answer
    // that could not be understood. A refusal with status 403, for example, ends in "(HTTP 403)".
    if (!answered) return QStringLiteral("Orvane has not reached account services yet.");
    if (answered->kind() == tavrin::TavrinError::Kind::status)
        return QStringLiteral("Account services answered, but refused this computer's check-in (HTTP %1).").arg(QString::number(answered->statusCode()));
    if (*answered == tavrin::TavrinError::answerTooLarge()) return QStringLiteral("Account services answered, but the answer was too large to read.");
    return QStringLiteral("Account services answered, but this version does not understand the answer.");
}

} // namespace

// Takes the parts of the page from the hub and delegates to the constructor below. The sign-out
// action keeps a pointer to the hub and launches the task there, so the sign-out is not tied to
// the life of this page.
MembershipAccountView::MembershipAccountView(ZembraServices &services, QWidget *parent)
    : MembershipAccountView(services.account(), services.preview(),
                            [hub = &services] { hub->launchOwnedTask([hub](platform::Cancellation) { return signOutOfServices(hub); }); }, parent)
{
}

// Works on the parts alone, without the hub. The sign-out action is called on a click without a
// test for emptiness, so a callable must be given. Labels start empty here and get their first
// text from the refresh() at the end, which is why every widget that refresh() touches has to
// exist before that call.
MembershipAccountView::MembershipAccountView(tavrin::AccountModel &model, bool preview, std::function<void()> signOut, QWidget *parent)
    : QWidget(parent), m_model(model), m_preview(preview), m_signOutAction(std::move(signOut))
{
    setObjectName(QStringLiteral("settings-account"));
    m_column = settingsColumn(this);

    auto *card = settingsCard(this, 16);
    m_card = card->contentLayout();
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new OvSymbolView(QStringLiteral("person.crop.circle"), 32, [](const OvTheme &theme) { return theme.accent(); }, card),
                      0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    m_title = settingsText(QString(), SettingsTextKind::primary, card);
    m_title->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("account-title"));
    names->addWidget(m_title);
    m_subtitle = settingsText(QString(), SettingsTextKind::body, card);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_subtitle->setObjectName(QStringLiteral("account-subtitle"));
    names->addWidget(m_subtitle);
    header->addLayout(names, 1);
    m_badge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, card);
    m_badge->setObjectName(QStringLiteral("account-status"));
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_card->addLayout(header);
    // This sentence takes the place after the header in the card's layout. refresh() inserts the
    // state notices from index 2 on, so a row added above or below the header here means changing
    // that index too.
    card->addContent(settingsText(QStringLiteral("Sign-in is optional. Build, run, and inspect your projects without an account."),
                                  SettingsTextKind::body, card));
    m_signInRow = new QWidget(card);
    auto *signInLayout = new QHBoxLayout(m_signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    m_signIn = new SignInWithAppleControl(m_model, m_signInRow);
    signInLayout->addWidget(m_signIn);
    card->addContent(m_signInRow);
    m_buttons = new QWidget(card);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_signOut = new OvButton(QStringLiteral("Sign Out"), OvActionRole::secondary, false, m_buttons);
    m_signOut->setObjectName(QStringLiteral("account-sign-out"));
    // The action is looked up on the click and run as it is; the button does not change the page
    // itself. The page follows once the model signals a change.
    connect(m_signOut, &QAbstractButton::clicked, this, [this] { m_signOutAction(); });
    buttons->addWidget(m_signOut);
    m_delete = new OvButton(QStringLiteral("Delete Account\u2026"), OvActionRole::destructive, false, m_buttons);
    m_delete->setObjectName(QStringLiteral("account-delete"));
    // window() is asked at the click, when the page already sits in its final window, not at
    // construction. The dialog is kept in a QPointer, so deletionDialog() gives null again once
    // the dialog has been destroyed.
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_confirmation = accountDeletionDialog(window(), m_model); });
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    card->addContent(m_buttons);
    m_working = new QWidget(card);
    auto *working = new QHBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(8);
    working->addWidget(new OvWorkingMark(OvTheme::current(), m_working, OvWorkingMark::Size::small));
    working->addWidget(settingsText(QStringLiteral("Working\u2026"), SettingsTextKind::small, m_working), 1);
    card->addContent(m_working);
    m_column->addWidget(card);

    auto *services = settingsCard(this, 12);
    m_refresh = new OvButton(QStringLiteral("Refresh"), OvActionRole::secondary, false);
    m_refresh->setObjectName(QStringLiteral("account-refresh"));
    // Captures the model and not the page, and drops the handle of the launched task. A check-in
    // started here is therefore not cancelled when the page is hidden, unlike the one started in
    // showEvent().
    connect(m_refresh, &QAbstractButton::clicked, this, [model = &m_model] {
        model->launchOwnedTask([model](platform::Cancellation) { return refreshAccount(model, std::chrono::milliseconds(0)); });
    });
    services->addContent(new OvSectionHeading(QStringLiteral("Zembra services"), m_refresh, services));
    m_service = settingsText(QString(), SettingsTextKind::body, services);
    m_service->setObjectName(QStringLiteral("account-service-state"));
    services->addContent(m_service);
    services->addContent(settingsText(QStringLiteral("Orvane checks in with Zembra automatically. It sends an installation ID, app version, "
                                                     "computer model, system version, and locale. The service records the network location."),
                                      SettingsTextKind::small, services));
    services->addContent(settingsText(QStringLiteral("Check-ins exclude project files, source code, notes, terminal output, and run logs."),
                                      SettingsTextKind::small, services));
    m_device = settingsText(QStringLiteral("Device: ") + m_model.device().shortID(), SettingsTextKind::path, services);
    m_device->setObjectName(QStringLiteral("account-device"));
    services->addContent(m_device);
    // Without a machine ID the identifier is read from the keyring after the page may have been made.
    connect(&m_model, &tavrin::AccountModel::deviceChanged, m_device,
            [this] { m_device->setText(QStringLiteral("Device: ") + m_model.device().shortID()); });
    m_column->addWidget(services);
    // Spare height stays below the cards: a card or the notice never grows past its content.
    m_column->addStretch(1);

    // One slot serves all of these signals, since refresh() reads everything anew. The braced list
    // compiles only while its entries have the same member pointer type; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&tavrin::AccountModel::accountChanged, &tavrin::AccountModel::statusChanged, &tavrin::AccountModel::statusIsProvisionalChanged,
                        &tavrin::AccountModel::isOnlineChanged, &tavrin::AccountModel::isCheckingInChanged, &tavrin::AccountModel::activityChanged,
                        &tavrin::AccountModel::noticeChanged, &tavrin::AccountModel::lastCheckInFailedChanged})
        connect(&m_model, signal, this, &MembershipAccountView::refresh);
    refresh();
}

// Starts the check-in that belongs to this appearance of the page. If a check-in ended 20 seconds
// before the page is shown, the 60 second interval asks for no new one; the Refresh button passes
// 0 and does not wait for the interval.
void MembershipAccountView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A check-in unless one ended within the last minute; leaving the page cancels it.
    endAppearanceCheckIn();
    const auto task = m_model.launchOwnedTask([model = &m_model](platform::Cancellation) { return refreshAccount(model, std::chrono::seconds(60)); });
    // The launch may give back no task, and then there is nothing to cancel later. Only the
    // cancellation is kept, not the task.
    if (task) m_appearanceCheckIn = task->cancellation;
}

void MembershipAccountView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    endAppearanceCheckIn();
}

// A hide that happens while the base class is being destroyed no longer reaches the override in
// this class, so the check-in is ended here as well.
MembershipAccountView::~MembershipAccountView() { endAppearanceCheckIn(); }

// Can be called at any time and more than once: the handle is dropped after the cancel, so a hide
// followed by the destructor cancels once. showEvent() calls it before it stores a new handle,
// which keeps the page at one appearance check-in.
void MembershipAccountView::endAppearanceCheckIn()
{
    if (m_appearanceCheckIn) m_appearanceCheckIn->cancel();
    m_appearanceCheckIn.reset();
}

AccountDeletionDialog *MembershipAccountView::deletionDialog() const { return m_confirmation; }

// Reads the texts back from the notices themselves, so the list has the order in which refresh()
// placed them.
QStringList MembershipAccountView::stateNotices() const
{
    QStringList texts;
    for (const OvNotice *notice : m_stateNotices) texts << notice->text();
    return texts;
}

// Redraws the whole page from the model and keeps no state from one call to the next, so it may
// run for any signal and in any order. The widgets made once are updated in place, while the
// notices are deleted and built again.
void MembershipAccountView::refresh()
{
    const std::optional<tavrin::StoredAccount> &account = m_model.account();
    const bool signedIn = m_model.isSignedIn();
    // A stored account with an empty token is a session that ran out. Its name and email are still
    // shown, and Sign Out and Delete Account stay in view because an account exists, while the
    // badge and a notice ask for a new sign-in.
    const bool expired = account && account->token.isEmpty();
    m_title->setText(account && !account->name.isEmpty() ? account->name : QStringLiteral("Your Zembra account"));
    m_subtitle->setText(account && !account->email.isEmpty() ? account->email : QStringLiteral("Sign in securely with Apple."));
    if (signedIn) {
        m_badge->setText(QStringLiteral("Signed in"));
        m_badge->setKind(OvStatusBadge::Kind::success);
    } else if (expired) {
        m_badge->setText(QStringLiteral("Session expired"));
        m_badge->setKind(OvStatusBadge::Kind::warning);
    } else {
        m_badge->setText(QStringLiteral("Signed out"));
        m_badge->setKind(OvStatusBadge::Kind::neutral);
    }

    // The old notices are deleted at once, and a deleted widget leaves its layout. The rows below
    // move back up, so the fixed insert index further down is right again on each call.
    qDeleteAll(m_stateNotices);
    m_stateNotices.clear();
    QStringList texts;
    if (!m_model.isOnline()) texts << AccountPaneText::offline(account.has_value(), QStringLiteral("You can continue offline."));
    if (expired) texts << AccountPaneText::signInAgain;
    // Sign-in counts as unconfigured only when a status is there and says so. While no status is
    // known, the sign-in row stays enabled and no notice claims that sign-in is unavailable.
    const bool unconfigured = m_model.status() && !m_model.status()->accountConfigured;
    if (unconfigured) texts << AccountPaneText::appleSignInUnavailable;
    // After the sentence on sign-in being optional.
    int index = 2;
    // The index grows with each notice, which keeps the order of the list. When the user is
    // offline and the session has expired, the offline notice goes to index 2 and the sign-in
    // notice to 3, and the sign-in row moves down to 4.
    for (const QString &text : texts) {
        auto *notice = new OvNotice(text, false, false, std::nullopt, {}, this);
        m_card->insertWidget(index++, notice);
        m_stateNotices << notice;
    }

    m_signInRow->setVisible(!signedIn);
    m_signInRow->setEnabled(!m_preview && !unconfigured);
    m_buttons->setVisible(account.has_value());
    // Sign Out needs only an idle model, while Delete Account also needs a live session and a
    // connection. A signed-in user who is offline can therefore sign out but cannot delete the
    // account.
    m_signOut->setEnabled(!m_model.isBusy());
    m_delete->setEnabled(!m_model.isBusy() && signedIn && m_model.isOnline());
    m_working->setVisible(m_model.isBusy());

    // The pointer is cleared right after the delete, because accountNotice() hands it out and must
    // give null when the model has no notice.
    delete m_notice;
    m_notice = nullptr;
    if (const auto &notice = m_model.notice()) {
        m_notice = new OvNotice(notice->title + QStringLiteral(": ") + notice->text, !notice->success, notice->success, std::nullopt,
                                [model = &m_model] { model->setNotice(std::nullopt); }, this);
        m_notice->setObjectName(QStringLiteral("account-notice"));
        // As tall as its text: the page's spare height belongs to the cards.
        m_notice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // Index 1 puts the notice between the account card at 0 and the services card, which moves
        // to 2. The earlier notice has to be gone by now, or it would still hold a place here.
        m_column->insertWidget(1, m_notice);
    }

    m_refresh->setText(m_model.isCheckingIn() ? QStringLiteral("Checking\u2026") : QStringLiteral("Refresh"));
    m_refresh->setEnabled(!m_model.isCheckingIn() && !m_model.isBusy() && m_model.isOnline());
    // The first condition that holds decides the line. Without a status there is nothing saved to
    // speak of, so that comes first; when a saved status is provisional and the last check-in
    // failed too, the failure is what the user reads.
    if (!m_model.status()) m_service->setText(unreachedServiceLine(m_model.lastFailedCheckInAnswer()));
    else if (m_model.lastCheckInFailed()) m_service->setText(QStringLiteral("Saved service status. The last check-in failed."));
    else if (m_model.statusIsProvisional()) m_service->setText(QStringLiteral("Saved service status. Waiting for a current response."));
    else m_service->setText(QStringLiteral("Account services are available."));
}

// Takes the parts from the hub and delegates to the constructor below, with the hub's sendReport()
// as the send action. The hub is captured by pointer and must outlive the page.
MembershipDiagnosticsView::MembershipDiagnosticsView(ZembraServices &services, QWidget *parent)
    : MembershipDiagnosticsView(services.logging(), services.supportReport(), services.account(), [hub = &services] { hub->sendReport(); }, parent)
{
}

// Each card is filled in reading order, and the two cards that receive notices later keep their
// layouts in members. The send action is called without a test for emptiness, so a callable must
// be given. The closing calls to refreshLogging() and refreshReport() need all the widgets to
// exist.
MembershipDiagnosticsView::MembershipDiagnosticsView(AppDiagnosticLogging &logging, SupportReport &report, tavrin::AccountModel &account,
                                                     std::function<void()> send, QWidget *parent)
    : QWidget(parent), m_logging(logging), m_report(report), m_account(account), m_sendAction(std::move(send))
{
    setObjectName(QStringLiteral("settings-diagnostics"));
    QVBoxLayout *column = settingsColumn(this);

    auto *logs = settingsCard(this);
    m_loggingCard = logs->contentLayout();
    m_toggle = settingsSwitch(
        QStringLiteral("Enable Diagnostic Logging"), [this] { return m_logging.status().isEnabled(); },
        [this](bool on) { m_logging.setEnabled(on); }, logs);
    m_toggle->setFont(OvTheme::systemFont(13, QFont::DemiBold));
    m_toggle->setObjectName(QStringLiteral("diagnostic-logging-toggle"));
    logs->addContent(m_toggle);
    m_status = settingsText(QString(), SettingsTextKind::small, logs);
    logs->addContent(m_status);
    logs->addContent(settingsText(QStringLiteral("Logging turns off automatically after one week, even if you restart Orvane. Saved logs are "
                                                 "kept for seven days."),
                                  SettingsTextKind::small, logs));
    logs->addContent(settingsText(QStringLiteral("Logs record Orvane activity and account-service diagnostics. They stay on this computer until "
                                                 "you send a support report."),
                                  SettingsTextKind::small, logs));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_reveal = new OvButton(QStringLiteral("Show Logs in File Manager"), OvActionRole::secondary, false, logs);
    m_reveal->setObjectName(QStringLiteral("diagnostic-logging-reveal"));
    // Neither this handler nor the delete handler below touches the page. What comes of them is
    // shown when the logging object signals a new status or a new action issue, both of which lead
    // to refreshLogging().
    connect(m_reveal, &QAbstractButton::clicked, this, [this] { m_logging.openFolder(); });
    actions->addWidget(m_reveal);
    m_delete = new OvButton(QStringLiteral("Delete Saved Logs"), OvActionRole::quiet, false, logs);
    m_delete->setObjectName(QStringLiteral("diagnostic-logging-delete"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_logging.deleteLogs(); });
    actions->addWidget(m_delete);
    actions->addStretch(1);
    m_loggingCard->addLayout(actions);
    column->addWidget(logs);

    auto *crashes = settingsCard(this);
    crashes->addContent(settingsText(QStringLiteral("Automatic crash reports"), SettingsTextKind::heading, crashes));
    crashes->addContent(settingsText(QStringLiteral("Orvane automatically sends crash reports to Zembra through Sentry. These include stack "
                                                    "traces, app and system details, and an installation ID."),
                                     SettingsTextKind::small, crashes));
    crashes->addContent(settingsText(QStringLiteral("When you sign in, reports use your Zembra account ID. Your name and email are excluded. "
                                                    "Loaded image paths can contain your user account name."),
                                     SettingsTextKind::small, crashes));
    crashes->addContent(settingsText(QStringLiteral("Diagnostic logging does not control crash reporting. Source files, run logs, notes, and "
                                                    "terminal output are not attached to crash reports."),
                                     SettingsTextKind::small, crashes));
    column->addWidget(crashes);

    auto *bug = settingsCard(this);
    m_reportCard = bug->contentLayout();
    bug->addContent(settingsText(QStringLiteral("Submit a bug report"), SettingsTextKind::heading, bug));
    bug->addContent(settingsText(QStringLiteral("Choose how much saved logging to include. Name, description, and email are optional. Sign-in is "
                                                "optional."),
                                 SettingsTextKind::small, bug));
    auto *include = new QHBoxLayout;
    include->setSpacing(8);
    include->addWidget(settingsText(QStringLiteral("Include"), SettingsTextKind::primary, bug), 0);
    m_window = new QComboBox(bug);
    m_window->setObjectName(QStringLiteral("support-window"));
    // The rows follow the order of allDiagnosticLogWindows, so a row's index is also the index
    // into that list. The handler below and refreshReport() both rely on this, and the rows must
    // not be sorted or joined by others.
    for (DiagnosticLogWindow window : allDiagnosticLogWindows) m_window->addItem(title(window));
    // activated comes only from a choice by the user. When refreshReport() sets the current index,
    // this handler stays quiet and nothing is written back to the report.
    connect(m_window, &QComboBox::activated, this, [this](int index) { m_report.setLogWindow(allDiagnosticLogWindows[size_t(index)]); });
    include->addWidget(m_window);
    include->addStretch(1);
    m_reportCard->addLayout(include);
    m_name = new QLineEdit(bug);
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    m_name->setAccessibleName(QStringLiteral("Name, optional"));
    m_name->setObjectName(QStringLiteral("support-name"));
    m_name->setText(m_report.reportName());
    // textEdited is sent for typing but not for setText(), so filling the field from the report
    // does not send the same text back. The email field works the same way.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_report.setReportName(text); });
    bug->addContent(m_name);
    m_description = new QPlainTextEdit(bug);
    m_description->setPlaceholderText(QStringLiteral("Description (optional)"));
    m_description->setAccessibleName(QStringLiteral("Description, optional"));
    m_description->setObjectName(QStringLiteral("support-description"));
    m_description->setTabChangesFocus(true);
    // Drawn as the Name and Email fields are; the frame's fill shows through the text area.
    m_description->setProperty(OvStyle::fieldFrameProperty, true);
    m_description->viewport()->setAutoFillBackground(false);
    m_description->document()->setDocumentMargin(6);
    // The frame belongs to a style property and not to the widget's own drawing, so the field is
    // repainted when it gains or loses focus. Other focus moves in the application are ignored.
    // The field is the context object, so the connection ends with it.
    connect(qApp, &QApplication::focusChanged, m_description, [this](QWidget *before, QWidget *now) {
        if (before == m_description || now == m_description) m_description->update();
    });
    // Room for three to six lines of text. The 12 is the document margin of 6 above and below:
    // with a line spacing of 16 the height runs from 60 to 108.
    const int line = QFontMetrics(m_description->font()).lineSpacing();
    m_description->setMinimumHeight(line * 3 + 12);
    m_description->setMaximumHeight(line * 6 + 12);
    m_description->setPlainText(m_report.reportDescription());
    // Unlike textEdited, textChanged is also sent when the text is set by code. Text that already
    // equals the report's is therefore left alone, which ends the round from field to report and
    // back.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        if (text == m_report.reportDescription()) return;
        // Whole characters only, within the upload's limit.
        const QString kept = SupportSection::limited(text);
        // The report gets the limited text before the field does. If this call signals a change,
        // refreshReport() already puts the kept text into the field; the block below still has to
        // run to set the cursor.
        m_report.setReportDescription(kept);
        if (kept != text) {
            // Blocks the field's signals so that putting the shortened text back does not run this
            // handler from within itself. setPlainText() also moves the cursor to the start, so it
            // is sent to the end, where the user can go on typing.
            const QSignalBlocker blocker(m_description);
            m_description->setPlainText(kept);
            m_description->moveCursor(QTextCursor::End);
        }
    });
    bug->addContent(m_description);
    m_email = new QLineEdit(bug);
    m_email->setPlaceholderText(QStringLiteral("Email (optional)"));
    m_email->setAccessibleName(QStringLiteral("Email, optional"));
    m_email->setObjectName(QStringLiteral("support-email"));
    m_email->setText(m_report.replyEmail());
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString &text) { m_report.setReplyEmail(text); });
    bug->addContent(m_email);
    bug->addContent(settingsText(QStringLiteral("The report is a ZIP of the log lines from that span. It does not include run logs, notes, or "
                                                "terminal output."),
                                 SettingsTextKind::small, bug));
    auto *sendRow = new QHBoxLayout;
    sendRow->setSpacing(8);
    m_send = new OvButton(QStringLiteral("Submit"), OvActionRole::primary, false, bug);
    m_send->setObjectName(QStringLiteral("support-send"));
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_sendAction(); });
    sendRow->addWidget(m_send);
    m_sending = new OvWorkingMark(OvTheme::current(), bug, OvWorkingMark::Size::small);
    sendRow->addWidget(m_sending);
    sendRow->addStretch(1);
    m_reportCard->addLayout(sendRow);
    m_copy = new OvButton(QStringLiteral("Copy Reference"), OvActionRole::quiet, false, bug);
    m_copy->setObjectName(QStringLiteral("support-copy-reference"));
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        // The reference is read at the click, so the clipboard gets the one the report holds at
        // that moment. Without a receipt the clipboard keeps what it had.
        if (m_report.receipt()) QGuiApplication::clipboard()->setText(*m_report.receipt());
    });
    bug->addContent(m_copy);
    m_retention = settingsText(QStringLiteral("Zembra stores support reports privately. Reports remain subject to the support retention period "
                                              "after account deletion."),
                               SettingsTextKind::small, bug);
    bug->addContent(m_retention);
    column->addWidget(bug);

    connect(&m_logging, &AppDiagnosticLogging::statusChanged, this, &MembershipDiagnosticsView::refreshLogging);
    connect(&m_logging, &AppDiagnosticLogging::actionIssueChanged, this, &MembershipDiagnosticsView::refreshLogging);
    for (auto signal : {&SupportReport::logWindowChanged, &SupportReport::reportDescriptionChanged, &SupportReport::reportNameChanged,
                        &SupportReport::replyEmailChanged, &SupportReport::sendingChanged, &SupportReport::receiptChanged,
                        &SupportReport::supportIssueChanged})
        connect(&m_report, signal, this, &MembershipDiagnosticsView::refreshReport);
    // The report card also depends on the account: refreshReport() reads whether the model is
    // online and whether diagnostics are accepted. Without these two connections the Submit button
    // and its notices would stay as they were until the report itself changed.
    connect(&m_account, &tavrin::AccountModel::isOnlineChanged, this, &MembershipDiagnosticsView::refreshReport);
    connect(&m_account, &tavrin::AccountModel::statusChanged, this, &MembershipDiagnosticsView::refreshReport);
    refreshLogging();
    refreshReport();
}

// The order is that in which refreshReport() made the notices: offline, reports not accepted,
// receipt, error. The error comes last here as it does on the card.
QStringList MembershipDiagnosticsView::reportNotices() const
{
    QStringList texts;
    for (const OvNotice *notice : m_reportNotices) texts << notice->text();
    return texts;
}

// Brings the switch, the status line and the issue notice in line with the logging object. It runs
// for a change of status and for a change of action issue, so both sources of an issue are read
// each time.
void MembershipDiagnosticsView::refreshLogging()
{
    const DiagnosticLogWriter::Status &status = m_logging.status();
    m_toggle->setChecked(status.isEnabled());
    // The end time decides which text is shown, and it is turned into local time and the locale's
    // short format. The object name goes with the text: the label can be found as the expiry line
    // only while it shows an end time.
    if (status.enabledUntil) {
        m_status->setText(QStringLiteral("Logging until ") +
                          QLocale().toString(status.enabledUntil->toLocalTime(), QLocale().dateTimeFormat(QLocale::ShortFormat)));
        m_status->setObjectName(QStringLiteral("diagnostic-logging-expiry"));
    } else {
        m_status->setText(QStringLiteral("Turn this on and reproduce the problem. Then submit a bug report."));
        m_status->setObjectName(QString());
    }
    delete m_loggingIssue;
    m_loggingIssue = nullptr;
    // An issue in the status comes before one from an action such as deleting the logs. Only one
    // notice is shown, so the action's issue appears once the status has none.
    const std::optional<QString> issue = status.issue ? status.issue : m_logging.actionIssue();
    if (issue) {
        m_loggingIssue = new OvNotice(*issue, true, false, std::nullopt, {}, this);
        m_loggingCard->addWidget(m_loggingIssue);
    }
}

// Writes the report's state into the card. It also runs while the user is typing, since each edit
// changes the report, so the fields must be left alone when they already hold the right text.
void MembershipDiagnosticsView::refreshReport()
{
    const bool sending = m_report.sending();
    // Turns the window back into its row: the distance from the start of the list is the index, so
    // the first entry gives 0. The report's window has to be one of the listed ones, because the
    // search ends past the last row otherwise.
    m_window->setCurrentIndex(int(std::find(allDiagnosticLogWindows.begin(), allDiagnosticLogWindows.end(), m_report.logWindow()) -
                                  allDiagnosticLogWindows.begin()));
    // setText() moves the cursor to the end and clears the undo history. The comparison keeps an
    // edit in the middle of a name from throwing the cursor to the end after each letter.
    if (m_name->text() != m_report.reportName()) m_name->setText(m_report.reportName());
    if (m_email->text() != m_report.replyEmail()) m_email->setText(m_report.replyEmail());
    if (m_description->toPlainText() != m_report.reportDescription()) {
        // The text comes from the report here, so the handler that would hand it back to the
        // report is kept from running.
        const QSignalBlocker blocker(m_description);
        m_description->setPlainText(m_report.reportDescription());
    }
    m_send->setText(sending ? QStringLiteral("Submitting\u2026") : QStringLiteral("Submit"));
    // A report can be sent only when the model is online, the service accepts diagnostics and no
    // upload is running. The last condition keeps a second click from starting another upload of
    // the same report.
    m_send->setEnabled(m_account.isOnline() && m_account.diagnosticsEnabled() && !sending);
    m_sending->setVisible(sending);

    qDeleteAll(m_reportNotices);
    m_reportNotices.clear();
    const auto add = [this](const QString &text, bool fault, bool success, const QString &identifier) {
        auto *notice = new OvNotice(text, fault, success, std::nullopt, {}, this);
        notice->setObjectName(identifier);
        // The place is looked up anew for each notice, just before the copy button, so notices
        // added one after another keep their order. The button keeps its place in the layout while
        // it is hidden, so this works without a receipt too.
        m_reportCard->insertWidget(m_reportCard->indexOf(m_copy), notice);
        m_reportNotices << notice;
    };
    if (!m_account.isOnline()) add(QStringLiteral("You are offline. Submit the report when Orvane is connected."), false, false, {});
    if (!m_account.diagnosticsEnabled())
        add(QStringLiteral("Zembra is not accepting support reports now. Saved logs remain on this computer."), false, false, {});
    if (m_report.receipt()) add(QStringLiteral("Logs submitted. Reference: ") + *m_report.receipt(), false, true, QStringLiteral("support-receipt"));
    m_copy->setVisible(m_report.receipt().has_value());
    if (m_report.supportIssue()) {
        add(*m_report.supportIssue(), true, false, QStringLiteral("support-error"));
        // The error stands after the copy button's place.
        m_reportCard->removeWidget(m_reportNotices.last());
        m_reportCard->insertWidget(m_reportCard->indexOf(m_retention), m_reportNotices.last());
    }
}

// Takes the parts from the hub and delegates to the constructor below. The promo model goes in as
// a pointer because that constructor also accepts null, and then no other apps are listed.
MembershipAboutView::MembershipAboutView(ZembraServices &services, QWidget *parent)
    : MembershipAboutView(services.updates(), services.account(), &services.promo(), services.preview(), platform::desktopOpener(), parent)
{
}

// Lays out the card once; refresh() then adds what can change, which is the update issue and the
// list of other apps. The notice for a refused link stays outside refresh() and is handled by
// setRefusedLink() alone.
MembershipAboutView::MembershipAboutView(AppUpdates &updates, tavrin::AccountModel &account, PromoModel *promo, bool preview,
                                         AddressOpener openAddress, QWidget *parent)
    : QWidget(parent), m_updates(updates), m_account(account), m_promo(promo), m_preview(preview), m_openAddress(std::move(openAddress))
{
    setObjectName(QStringLiteral("settings-about"));
    QVBoxLayout *column = settingsColumn(this);
    auto *card = settingsCard(this, 16);
    m_card = card->contentLayout();
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *mark = new OrvaneMark(card);
    mark->setFixedSize(48, 48);
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *name = settingsText(QString::fromLatin1(app::displayName), SettingsTextKind::primary, card);
    name->setFont(OvTheme::systemFont(24, QFont::DemiBold));
    names->addWidget(name);
    const tavrin::ClientIdentity &identity = m_account.client().identity();
    // Version 2.1 with build 45 reads "Version 2.1 (45)". The text is set here once, and refresh()
    // does not touch it.
    m_version = settingsText(QStringLiteral("Version ") + identity.version + QStringLiteral(" (") + identity.build + QLatin1Char(')'),
                             SettingsTextKind::primary, card);
    m_version->setFont(OvTheme::systemFont(12));
    m_version->setObjectName(QStringLiteral("about-version"));
    names->addWidget(m_version);
    header->addLayout(names, 1);
    m_card->addLayout(header);
    card->addContent(settingsText(QStringLiteral("Build, run, and inspect your work on your computer."), SettingsTextKind::primary, card));
    auto *distribution = settingsText(QStringLiteral("Direct download from ") + QString::fromLatin1(makerDomain) +
                                          QStringLiteral(" \u00b7 Apple sign-in in your browser"),
                                      SettingsTextKind::primary, card);
    distribution->setFont(OvTheme::systemFont(12));
    card->addContent(distribution);
    m_check = new OvButton(QStringLiteral("Check for Updates\u2026"), OvActionRole::secondary, false, card);
    m_check->setObjectName(QStringLiteral("about-check-for-updates"));
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_updates.checkNow(); });
    // As wide as its title, on the leading edge: a disabled button across the card reads as a bar.
    m_card->addWidget(m_check, 0, Qt::AlignLeft);
    m_automatic = settingsSwitch(
        QStringLiteral("Check for updates automatically"), [this] { return m_updates.automaticChecks(); },
        [this](bool on) { m_updates.setAutomaticChecks(on); }, card);
    m_automatic->setFont(OvTheme::systemFont(13));
    m_automatic->setObjectName(QStringLiteral("about-automatic-updates"));
    card->addContent(m_automatic);
    auto *installation = settingsText(QStringLiteral("Installation requires your approval. Orvane saves work and closes its runs and terminals "
                                                     "through the normal Quit process."),
                                      SettingsTextKind::primary, card);
    installation->setFont(OvTheme::systemFont(12));
    card->addContent(installation);
    // A link that says where it goes, not the maker's name alone.
    m_site = new OvButton(QStringLiteral("Zembra Website"), OvActionRole::quiet, false, card);
    m_site->setSymbol(QStringLiteral("arrow.up.right"));
    m_site->setObjectName(QStringLiteral("about-site"));
    m_site->setFont(OvTheme::systemFont(13, QFont::Medium));
    connect(m_site, &QAbstractButton::clicked, this, [this] {
        const QUrl site(QString::fromLatin1(makerSite));
        // The desktop may answer a moment later, once its handler has ended.
        m_openAddress(site, [self = QPointer(this), site](bool opened) {
            if (self) self->setRefusedLink(opened ? std::nullopt : std::optional(site));
        });
    });
    m_card->addLayout(settingsLinkRow({m_site}));
    column->addWidget(card);

    for (auto signal : {&AppUpdates::issueChanged, &AppUpdates::canCheckChanged, &AppUpdates::automaticChecksChanged})
        connect(&m_updates, signal, this, &MembershipAboutView::refresh);
    // Whether this is a release version is read from the account model, so a new status has to run
    // refresh() for the list of other apps to appear or go away.
    connect(&m_account, &tavrin::AccountModel::statusChanged, this, &MembershipAboutView::refresh);
    refresh();
}

// Shows at most one notice: the old one is deleted first, so a second refusal replaces it instead
// of adding another. Calling it without an address only removes the notice.
void MembershipAboutView::setRefusedLink(std::optional<QUrl> url)
{
    delete m_refusedLink;
    m_refusedLink = nullptr;
    if (!url) return;
    // The notice's callback asks for its own removal. The queued call runs from the event loop
    // after that callback has returned, so the notice is not deleted while its own code is still
    // running. If the page is destroyed first, the pending call is dropped with it.
    m_refusedLink = refusedLinkNotice(*url, [this] { QMetaObject::invokeMethod(this, [this] { setRefusedLink(std::nullopt); }, Qt::QueuedConnection); }, this);
    m_card->addWidget(m_refusedLink);
    m_refusedLink->show();
}

// Updates the controls and the issue notice on each call, but the list of other apps is made only
// when it is due and not there yet, so it is kept from one refresh to the next.
void MembershipAboutView::refresh()
{
    m_check->setEnabled(m_updates.canCheck());
    m_automatic->setChecked(m_updates.automaticChecks());
    // The switch is locked in preview and while there is an update issue. Its checked state is
    // still read from the updates object, so the stored choice stays visible.
    m_automatic->setEnabled(!m_updates.issue() && !m_preview);
    delete m_issue;
    m_issue = nullptr;
    if (const auto &issue = m_updates.issue()) {
        m_issue = new OvNotice(*issue, false, false, std::nullopt, {}, this);
        m_issue->setObjectName(QStringLiteral("about-update-issue"));
        // One place after the switch, looked up on each call, so the notice stays right below it
        // even when rows are added above.
        m_card->insertWidget(m_card->indexOf(m_automatic) + 1, m_issue);
    }
    const bool release = m_account.isReleaseVersion();
    // The list needs a release version and a promo model. When the version stops counting as a
    // release, the branch below deletes the list and clears the pointer, so that a later change
    // back builds it again.
    if (release && !m_apps && m_promo) {
        // An empty bundle ID is handed on as no ID at all, not as an empty string.
        const QString bundleID = m_account.client().identity().bundleID;
        auto *apps = new OurAppsView(*m_promo, bundleID.isEmpty() ? std::nullopt : std::optional(bundleID), tavrin::AppPlatform::mac,
                                    m_openAddress);
        apps->setMinimumHeight(420);
        m_apps = apps;
        // The page's layout is fetched again because the constructor kept it only in a local
        // variable. The cast is not checked at run time and holds as long as settingsColumn()
        // gives the page a QVBoxLayout. Adding the view to the layout also gives it the page as
        // its parent, which it was made without.
        static_cast<QVBoxLayout *>(layout())->addWidget(m_apps);
    } else if (!release && m_apps) {
        delete m_apps;
        m_apps = nullptr;
    }
}

} // namespace orvane
