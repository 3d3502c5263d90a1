#pragma once
// The account pane's ready-made sections over the account model: the sign-in control, the "Account"
// section, the deletion dialog, the support form and the pending notice. They keep no state of their own
// beyond what their owner hands in; every row follows the model's published state.
#include "TavrinAccount/AccountModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace orvane {

class OvButton;
class OvFieldChrome;
class OvSectionHeading;
class OvWorkingMark;

// Reports the window that hosts a widget: when the widget is shown and whenever it moves to another
// window. The sign-in control hands it on as the window that presents the browser sign-in.
class PresentationAnchorReader final : public QObject {
    Q_OBJECT
public:
    PresentationAnchorReader(QWidget *widget, std::function<void(QWidget *window)> report);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();
    QWidget *m_widget;
    QPointer<QWidget> m_reported;
    std::function<void(QWidget *)> m_report;
};

// "Sign in with Apple" in the browser, the one form this build has. While a browser sign-in runs it
// reads "Cancel" and ends the wait: on Linux there is no sheet to close.
class SignInWithAppleControl final : public QWidget {
    Q_OBJECT
public:
    explicit SignInWithAppleControl(tavrin::AccountModel &model, QWidget *parent = nullptr);

    OvButton *button() const { return m_button; }
    QWidget *anchor() const { return m_anchor; }

private:
    void refresh();

    tavrin::AccountModel &m_model;
    OvButton *m_button;
    QPointer<QWidget> m_anchor;
};

// The "Account" section of a settings form.
class AccountSection final : public QWidget {
    Q_OBJECT
public:
    AccountSection(tavrin::AccountModel &model, QString offlineHint, QWidget *parent = nullptr);

    SignInWithAppleControl *signInControl() const { return m_control; }
    OvButton *signOutButton() const { return m_signOut; }
    OvButton *deleteButton() const { return m_delete; }
    // The rows shown now, in order: texts of the visible labels and buttons.
    QStringList shownRows() const;

Q_SIGNALS:
    // "Delete Account": whoever owns the confirmation shows accountDeletionDialog.
    void deletionRequested();

private:
    void refresh();
    void restyle();

    tavrin::AccountModel &m_model;
    const QString m_offlineHint;
    QLabel *m_optional;
    QLabel *m_name;
    QLabel *m_email;
    QLabel *m_again;
    QLabel *m_offline;
    QLabel *m_unavailable;
    SignInWithAppleControl *m_control;
    OvButton *m_signOut;
    OvButton *m_delete;
    QWidget *m_working;
};

// The window-modal confirmation of an account deletion, drawn like the rest of the window: "Delete
// Account" (destructive) deletes, Cancel (the default) does nothing. Deletes itself when closed.
class AccountDeletionDialog final : public QDialog {
    Q_OBJECT
public:
    AccountDeletionDialog(tavrin::AccountModel &model, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    OvButton *deleteButton() const { return m_delete; }
    OvButton *cancelButton() const { return m_cancel; }

private:
    void restyle();

    QLabel *m_title;
    QLabel *m_message;
    OvButton *m_cancel;
    OvButton *m_delete;
};

// Opens the confirmation at once.
AccountDeletionDialog *accountDeletionDialog(QWidget *parent, tavrin::AccountModel &model);

// The support form. The owner holds the outcome: it says whether sending runs or is blocked, gives the
// explanation and the result message, and sends in `send`.
class SupportSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype descriptionLimit = 4000; // UTF-16 units

    SupportSection(tavrin::AccountModel &model, std::function<void()> send, QWidget *parent = nullptr);

    QString description() const;
    void setDescription(const QString &text);
    QString email() const;
    void setEmail(const QString &text);
    void setSending(bool sending);
    void setBlocked(bool blocked);
    void setMessage(std::optional<QString> message);
    void setExplanation(const QString &explanation);

    OvButton *sendButton() const { return m_send; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLineEdit *emailField() const { return m_email; }
    QStringList shownRows() const;

    // The longest leading part of `text` within `descriptionLimit` units, cut between characters.
    static QString limited(const QString &text);

Q_SIGNALS:
    void descriptionChanged();
    void emailChanged();

private:
    void refresh();
    void restyle();

    tavrin::AccountModel &m_model;
    std::function<void()> m_sendAction;
    bool m_sending = false;
    bool m_blocked = false;
    QWidget *m_form;
    QPlainTextEdit *m_description;
    QLineEdit *m_email;
    QLabel *m_explanation;
    OvButton *m_send;
    QLabel *m_message;
    QLabel *m_unavailable;
    QLabel *m_device;
};

// The account model's pending notice with "Dismiss Message"; nothing while there is none.
class NoticeSection final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeSection(tavrin::AccountModel &model, QWidget *parent = nullptr);

    OvButton *dismissButton() const { return m_dismiss; }
    QString title() const;
    QString text() const;
    // A notice is there: the section shows it.
    bool shown() const;

private:
    void refresh();

    tavrin::AccountModel &m_model;
    QWidget *m_body;
    OvSectionHeading *m_heading;
    QLabel *m_text;
    OvButton *m_dismiss;
};

} // namespace orvane
