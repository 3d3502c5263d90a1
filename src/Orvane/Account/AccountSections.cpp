/*
 * Builds the account pane from rows that are created once and afterwards shown, hidden, enabled or
 * relabelled. Each section's constructor lays out its widgets, connects the model's change signals
 * to its private refresh() and then calls refresh() itself, so the first state needs no signal.
 * Clicks travel the other way: they call the model or the owner, and the rows change when the
 * model signals back. Account deletion takes two steps: the section only emits a request, and a
 * separate confirmation calls the model. The support form also depends on flags its owner sets,
 * which go through the same refresh().
 */
#include "Orvane/Account/AccountSections.h"

#include "Orvane/Account/AccountPaneText.h"
#include "Orvane/Components/OvAlert.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

using tavrin::AccountModel;

// The object name is a lookup handle and is never displayed. With `footnote` the label takes the
// caption font; otherwise it keeps the font it inherits.
QLabel *sectionLabel(const QString &name, QWidget *parent, bool footnote = false)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Names, addresses and the owner's messages are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (footnote) label->setFont(OvTheme::captionFont());
    return label;
}

void colour(QWidget *widget, const QColor &color)
{
    // Works on a copy of the widget's own palette, so every role except WindowText, which a label
    // draws its text with, stays as it was.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QVBoxLayout *sectionColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

// The texts a person sees in a section now, top to bottom.
QStringList visibleTexts(const QWidget *section)
{
    QStringList rows;
    const auto add = [&](const QWidget *widget) {
        // Visibility is asked relative to the section, so the answer is right even before the
        // window is shown, when isVisible() would be false for every row.
        if (!widget->isVisibleTo(section)) return;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) rows.append(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) rows.append(button->text());
    };
    // Sorted by top edge within the section, since child order need not match the layout. The sort
    // is stable: widgets with the same y, such as two buttons in one row, keep the order
    // findChildren gave them.
    QList<QWidget *> widgets = section->findChildren<QWidget *>();
    std::stable_sort(widgets.begin(), widgets.end(),
                     [section](QWidget *a, QWidget *b) { return a->mapTo(section, QPoint()).y() < b->mapTo(section, QPoint()).y(); });
    for (const QWidget *widget : std::as_const(widgets)) add(widget);
    return rows;
}

} // namespace

// Presentation anchor

PresentationAnchorReader::PresentationAnchorReader(QWidget *widget, std::function<void(QWidget *)> report)
    : QObject(widget), m_widget(widget), m_report(std::move(report))
{
    // The reader is a child of the widget it watches, so it lives exactly as long and m_widget
    // needs no guard. Nothing is reported here; the first report waits for an event.
    widget->installEventFilter(this);
}

// Returns false so that the widget still handles the events itself; the filter only listens.
bool PresentationAnchorReader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) check();
    return false;
}

void PresentationAnchorReader::check()
{
    // A hidden widget may make the first report but not replace one, so a widget that is
    // reparented while hidden keeps its old window until it is shown again. Once the reported
    // window is destroyed, the QPointer reads null and the next event may report afresh.
    if (!m_widget->isVisible() && m_reported) return;
    QWidget *window = m_widget->window();
    // Hiding and showing in the same window ends here, so the callback runs once per change of
    // window.
    if (window == m_reported.data()) return;
    m_reported = window;
    m_report(window);
}

// Sign-in control

SignInWithAppleControl::SignInWithAppleControl(AccountModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("sign-in-with-apple"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new OvButton(QStringLiteral("Sign in with Apple"), OvActionRole::primary, false, this);
    row->addWidget(m_button);
    row->addStretch(1);
    // Owned by this control through its QObject parent. anchor() stays null until the control is
    // first shown or moved to another parent, and becomes null again if that window is destroyed.
    new PresentationAnchorReader(this, [this](QWidget *window) { m_anchor = window; });
    // One button serves both actions, so the choice is made from the model's activity at the
    // moment of the click, not from the button's text.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_model.activity() == AccountModel::Activity::signingIn) m_model.cancelBrowserSignIn();
        else m_model.signInWithAppleInBrowser();
    });
    // The braced list deduces a single pointer type, so a signal with other parameters can't join
    // it and needs a connect of its own.
    for (auto signal : {&AccountModel::isOnlineChanged, &AccountModel::activityChanged, &AccountModel::statusChanged})
        connect(&model, signal, this, &SignInWithAppleControl::refresh);
    refresh();
}

void SignInWithAppleControl::refresh()
{
    const bool signingIn = m_model.activity() == AccountModel::Activity::signingIn;
    // A status that has not arrived counts as configured; only a status that says otherwise
    // disables the button.
    const bool configured = !m_model.status() || m_model.status()->accountConfigured;
    m_button->setText(signingIn ? QStringLiteral("Cancel") : QStringLiteral("Sign in with Apple"));
    m_button->setRole(signingIn ? OvActionRole::secondary : OvActionRole::primary);
    // While signing in, the other conditions are skipped: Cancel must stay clickable when the
    // connection drops or the model is busy with that very sign-in.
    m_button->setEnabled(signingIn || (m_model.isOnline() && !m_model.isBusy() && configured));
}

// Account section

AccountSection::AccountSection(AccountModel &model, QString offlineHint, QWidget *parent)
    : QWidget(parent), m_model(model), m_offlineHint(std::move(offlineHint))
{
    setObjectName(QStringLiteral("account-section"));
    auto *column = sectionColumn(this);
    column->addWidget(new OvSectionHeading(QStringLiteral("Account"), nullptr, this));
    m_optional = sectionLabel(QStringLiteral("account-optional"), this);
    m_optional->setText(AccountPaneText::signInOptional);
    m_name = sectionLabel(QStringLiteral("account-name"), this);
    m_email = sectionLabel(QStringLiteral("account-email"), this);
    m_again = sectionLabel(QStringLiteral("account-sign-in-again"), this);
    m_again->setText(AccountPaneText::signInAgain);
    m_offline = sectionLabel(QStringLiteral("account-offline"), this);
    m_unavailable = sectionLabel(QStringLiteral("account-unavailable"), this);
    m_unavailable->setText(AccountPaneText::appleSignInUnavailable);
    for (QLabel *label : {m_optional, m_name, m_email, m_again, m_offline, m_unavailable}) column->addWidget(label);
    m_control = new SignInWithAppleControl(model, this);
    column->addWidget(m_control);

    auto *buttons = new QHBoxLayout;
    m_signOut = new OvButton(QStringLiteral("Sign Out"), OvActionRole::secondary, false, this);
    m_signOut->setObjectName(QStringLiteral("account-sign-out"));
    m_delete = new OvButton(QStringLiteral("Delete Account"), OvActionRole::destructive, false, this);
    m_delete->setObjectName(QStringLiteral("account-delete"));
    buttons->addWidget(m_signOut);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_working = new QWidget(this);
    m_working->setObjectName(QStringLiteral("account-working"));
    auto *working = new QHBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    working->addWidget(new OvWorkingMark(OvTheme::current(), m_working, OvWorkingMark::Size::small));
    working->addWidget(sectionLabel(QStringLiteral("account-working-label"), m_working));
    // findChild returns the first QLabel below m_working, so a label added ahead of this one would
    // receive the text instead.
    m_working->findChild<QLabel *>()->setText(QStringLiteral("Working\u2026"));
    working->addStretch(1);
    column->addWidget(m_working);
    // Extra height goes below the rows, never between them.
    column->addStretch(1);

    connect(m_signOut, &QAbstractButton::clicked, this, [this] { m_model.signOut(); });
    // Nothing is deleted from here. The click only emits the request, and without a receiver that
    // opens the confirmation the button has no effect.
    connect(m_delete, &QAbstractButton::clicked, this, &AccountSection::deletionRequested);
    for (auto signal : {&AccountModel::isOnlineChanged, &AccountModel::activityChanged, &AccountModel::statusChanged, &AccountModel::accountChanged})
        connect(&model, signal, this, &AccountSection::refresh);
    refresh();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

// Recomputes every state-dependent row from the model, with no memory of the previous state, so it
// can run at any time and any number of times.
void AccountSection::refresh()
{
    const std::optional<tavrin::StoredAccount> &account = m_model.account();
    const bool busy = m_model.isBusy();
    m_name->setText(account ? account->name : QString());
    // A stored account may lack a name or an email; the empty row is hidden so that it leaves no
    // gap in the column.
    m_name->setVisible(account && !account->name.isEmpty());
    m_email->setText(account ? account->email : QString());
    m_email->setVisible(account && !account->email.isEmpty());
    m_again->setVisible(m_model.isSessionExpired());
    m_offline->setText(AccountPaneText::offline(account.has_value(), m_offlineHint));
    m_offline->setVisible(!m_model.isOnline());
    // Needs a status that denies the configuration. While the status is unknown the row stays
    // hidden, in step with the sign-in button, which stays usable then.
    m_unavailable->setVisible(m_model.status() && !m_model.status()->accountConfigured);
    m_control->setVisible(!m_model.isSignedIn());
    // Signing out depends on a stored account and deleting on being signed in, so the two buttons
    // can appear separately. Signing out also works offline, while deletion needs a connection;
    // both wait while the model is busy.
    m_signOut->setVisible(account.has_value());
    m_signOut->setEnabled(!busy);
    m_delete->setVisible(m_model.isSignedIn());
    m_delete->setEnabled(m_model.isOnline() && !busy);
    m_working->setVisible(busy);
}

void AccountSection::restyle() { colour(m_offline, OvTheme::current().secondary()); }

QStringList AccountSection::shownRows() const { return visibleTexts(this); }

// Returns as soon as the dialog is open; the decision arrives later through buttonClicked. The
// dialog deletes itself on closing, so a caller that keeps the pointer must guard it, for instance
// with QPointer.
QMessageBox *accountDeletionDialog(QWidget *parent, AccountModel &model)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete your account?"), QStringLiteral("Delete your account?"),
                                QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("account-deletion-dialog"));
    applyDesignAlert(*box, OvAlertKind::caution, parent ? parent->window() : nullptr);
    box->setInformativeText(AccountPaneText::deletionMessage);
    box->setTextFormat(Qt::PlainText);
    QPushButton *remove = box->addButton(QStringLiteral("Delete Account"), QMessageBox::DestructiveRole);
    // Return then cancels, so confirming the deletion takes a deliberate choice of the other
    // button.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog doesn't block the program, so the model may be destroyed while it is open. The
    // QPointer then reads null and the click does nothing.
    QPointer<AccountModel> target(&model);
    // Compared by pointer, because a button added with its own text has no standard button value
    // to test. Cancel, and Escape with it, falls through without touching the model.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, target](QAbstractButton *clicked) {
        if (clicked == remove && target) target->deleteAccount();
    });
    box->open();
    return box;
}

// Support section

SupportSection::SupportSection(AccountModel &model, std::function<void()> send, QWidget *parent)
    : QWidget(parent), m_model(model), m_sendAction(std::move(send))
{
    setObjectName(QStringLiteral("support-section"));
    auto *column = sectionColumn(this);
    column->addWidget(new OvSectionHeading(QStringLiteral("Support"), nullptr, this));
    m_form = new QWidget(this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_description = new QPlainTextEdit(m_form);
    m_description->setObjectName(QStringLiteral("support-description"));
    m_description->setPlaceholderText(QStringLiteral("What happened?"));
    m_description->setTabChangesFocus(true);
    // Three to six lines.
    const int line = QFontMetrics(OvTheme::bodyFont()).lineSpacing();
    // The 16 pixels come on top of the text lines: with a line spacing of 20 the field may be
    // between 76 and 136 pixels high.
    m_description->setMinimumHeight(3 * line + 16);
    m_description->setMaximumHeight(6 * line + 16);
    form->addWidget(new OvFieldChrome(m_description, m_form));
    m_email = new QLineEdit(m_form);
    m_email->setObjectName(QStringLiteral("support-email"));
    m_email->setPlaceholderText(QStringLiteral("Reply email (optional)"));
    form->addWidget(new OvFieldChrome(m_email, m_form));
    m_explanation = sectionLabel(QStringLiteral("support-explanation"), m_form, true);
    form->addWidget(m_explanation);
    auto *row = new QHBoxLayout;
    m_send = new OvButton(QStringLiteral("Send to Support"), OvActionRole::primary, false, m_form);
    m_send->setObjectName(QStringLiteral("support-send"));
    row->addWidget(m_send);
    row->addStretch(1);
    form->addLayout(row);
    m_message = sectionLabel(QStringLiteral("support-message"), m_form, true);
    m_message->hide();
    form->addWidget(m_message);
    column->addWidget(m_form);
    m_unavailable = sectionLabel(QStringLiteral("support-unavailable"), this);
    m_unavailable->setText(AccountPaneText::supportUnavailable);
    column->addWidget(m_unavailable);
    // A child of the section and not of m_form, so the device stays readable when the form is
    // hidden. Its text is read once, here.
    m_device = sectionLabel(QStringLiteral("support-device"), this, true);
    m_device->setText(QStringLiteral("Device: ") + model.device().shortID());
    column->addWidget(m_device);
    column->addStretch(1);

    // Runs for typing, pasting and setDescription() alike. The text is cut first, so refresh() and
    // whoever receives descriptionChanged see the limited text.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        const QString kept = limited(text);
        if (kept.size() != text.size()) {
            // Without the blocker, setPlainText() would emit textChanged and run this handler
            // again inside itself. It ends with this block, so one edit that is too long still
            // gives a single descriptionChanged. Replacing the text loses the cursor position,
            // hence the move to the end.
            const QSignalBlocker quiet(m_description);
            m_description->setPlainText(kept);
            m_description->moveCursor(QTextCursor::End);
        }
        refresh();
        Q_EMIT descriptionChanged();
    });
    connect(m_email, &QLineEdit::textChanged, this, &SupportSection::emailChanged);
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a section built without an action ignores the
        // click.
        if (m_sendAction) m_sendAction();
    });
    for (auto signal : {&AccountModel::isOnlineChanged, &AccountModel::statusChanged}) connect(&model, signal, this, &SupportSection::refresh);
    refresh();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

QString SupportSection::limited(const QString &text)
{
    if (text.size() <= descriptionLimit) return text;
    qsizetype end = 0;
    // Whole characters only: a surrogate pair that would cross the limit goes with the rest.
    while (end < text.size()) {
        // A pair advances by 2 and anything else, a lone surrogate included, by 1. With 3999 plain
        // units followed by a pair, next becomes 4001, the loop stops and 3999 units are kept. The
        // walk ends at the limit, however long the text is.
        const qsizetype next = end + (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1);
        if (next > descriptionLimit) break;
        end = next;
    }
    return text.left(end);
}

QString SupportSection::description() const { return m_description->toPlainText(); }
// Goes through the textChanged handler: the text is cut to the limit and descriptionChanged is
// emitted, as if the user had typed it. An owner that answers that signal by setting the text
// again would loop.
void SupportSection::setDescription(const QString &text) { m_description->setPlainText(text); }
QString SupportSection::email() const { return m_email->text(); }
void SupportSection::setEmail(const QString &text) { m_email->setText(text); }

void SupportSection::setSending(bool sending)
{
    m_sending = sending;
    refresh();
}

void SupportSection::setBlocked(bool blocked)
{
    m_blocked = blocked;
    refresh();
}

// No value hides the row, whereas an empty string still shows it, blank.
void SupportSection::setMessage(std::optional<QString> message)
{
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

void SupportSection::setExplanation(const QString &explanation) { m_explanation->setText(explanation); }

void SupportSection::refresh()
{
    // The form and the unavailable sentence exclude each other. Hiding the form doesn't clear its
    // fields, so a draft is still there when diagnostics return.
    const bool offered = m_model.diagnosticsEnabled();
    m_form->setVisible(offered);
    m_unavailable->setVisible(!offered);
    m_send->setText(m_sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send to Support"));
    // Every condition has its own trigger for refresh(): the two setters, the model's signals and
    // the text handler. A new condition needs one too, or the button goes stale. A description of
    // spaces and line breaks alone counts as empty.
    m_send->setEnabled(!m_sending && m_model.isOnline() && !m_blocked && !m_description->toPlainText().trimmed().isEmpty());
}

void SupportSection::restyle() { colour(m_device, OvTheme::current().secondary()); }

QStringList SupportSection::shownRows() const { return visibleTexts(this); }

// Notice section

NoticeSection::NoticeSection(AccountModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("notice-section"));
    auto *outer = sectionColumn(this);
    // All rows sit in an inner widget, so refresh() can hide them together without touching the
    // visibility of the section itself, which belongs to its owner.
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *column = sectionColumn(m_body);
    m_heading = new OvSectionHeading(QString(), nullptr, m_body);
    column->addWidget(m_heading);
    m_text = sectionLabel(QStringLiteral("notice-text"), m_body);
    column->addWidget(m_text);
    auto *row = new QHBoxLayout;
    m_dismiss = new OvButton(QStringLiteral("Dismiss Message"), OvActionRole::secondary, false, m_body);
    m_dismiss->setObjectName(QStringLiteral("notice-dismiss"));
    row->addWidget(m_dismiss);
    row->addStretch(1);
    column->addLayout(row);
    outer->addStretch(1);
    // Clears the notice in the model and leaves the rows alone; they disappear when noticeChanged
    // leads to refresh().
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_model.setNotice(std::nullopt); });
    connect(&model, &AccountModel::noticeChanged, this, &NoticeSection::refresh);
    refresh();
}

QString NoticeSection::title() const { return m_heading->title(); }
QString NoticeSection::text() const { return m_text->text(); }
// Asked relative to the section, so it tells whether there is a notice even while the pane itself
// is hidden.
bool NoticeSection::shown() const { return m_body->isVisibleTo(this); }

void NoticeSection::refresh()
{
    const std::optional<AccountModel::Notice> &notice = m_model.notice();
    // Without a notice the texts are emptied too, so title() and text() don't return those of a
    // dismissed one.
    m_heading->titleLabel()->setText(notice ? notice->title : QString());
    m_text->setText(notice ? notice->text : QString());
    m_body->setVisible(notice.has_value());
}

} // namespace orvane
