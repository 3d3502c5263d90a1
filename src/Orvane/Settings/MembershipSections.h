#pragma once
// The account, diagnostics and about sections of the settings, over the services hub.
#include "TavrinAccount/AccountModel.h"
#include "Platform/DesktopOpener.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QLabel;
class QUrl;

class QVBoxLayout;

namespace orvane {

class AppDiagnosticLogging;
class AppUpdates;
class SupportReport;
class AccountDeletionDialog;
class OvButton;
class PromoModel;
class OvNotice;
class OvStatusBadge;
class SignInWithAppleControl;
class ZembraServices;

// The account page: who is signed in, the sign-in control, Sign Out and Delete Account…, the account's
// notice, and what the account service knows of this device.
class MembershipAccountView final : public QWidget {
    Q_OBJECT
public:
    // `signOut` ends what hangs on the account before the model signs out; `preview` disables sign-in.
    MembershipAccountView(tavrin::AccountModel &model, bool preview, std::function<void()> signOut, QWidget *parent = nullptr);
    MembershipAccountView(ZembraServices &services, QWidget *parent = nullptr);
    ~MembershipAccountView() override;

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    OvStatusBadge *badge() const { return m_badge; }
    // The state notices shown now (offline, session expired, not configured), in order.
    QStringList stateNotices() const;
    SignInWithAppleControl *signInControl() const { return m_signIn; }
    OvButton *signOutButton() const { return m_signOut; }
    OvButton *deleteButton() const { return m_delete; }
    QWidget *workingRow() const { return m_working; }
    OvNotice *accountNotice() const { return m_notice; }
    OvButton *refreshButton() const { return m_refresh; }
    QLabel *serviceLine() const { return m_service; }
    QLabel *deviceLine() const { return m_device; }
    // The open deletion confirmation, if any.
    AccountDeletionDialog *deletionDialog() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void endAppearanceCheckIn();

    tavrin::AccountModel &m_model;
    // The check-in the page asked for when it came on screen; it belongs to the page.
    std::optional<platform::Cancellation> m_appearanceCheckIn;
    const bool m_preview;
    std::function<void()> m_signOutAction;
    QVBoxLayout *m_card;
    QVBoxLayout *m_column;
    QLabel *m_title;
    QLabel *m_subtitle;
    OvStatusBadge *m_badge;
    QList<OvNotice *> m_stateNotices;
    QWidget *m_signInRow;
    SignInWithAppleControl *m_signIn;
    QWidget *m_buttons;
    OvButton *m_signOut;
    OvButton *m_delete;
    QWidget *m_working;
    OvNotice *m_notice = nullptr;
    OvButton *m_refresh;
    QLabel *m_service;
    QLabel *m_device;
    QPointer<AccountDeletionDialog> m_confirmation;
};

// The diagnostics page: the opt-in diagnostic log and its saved files, how crash reports are handled,
// and the bug report with its upload state.
class MembershipDiagnosticsView final : public QWidget {
    Q_OBJECT
public:
    // `send` uploads the report the support model holds.
    MembershipDiagnosticsView(AppDiagnosticLogging &logging, SupportReport &report, tavrin::AccountModel &account, std::function<void()> send,
                              QWidget *parent = nullptr);
    MembershipDiagnosticsView(ZembraServices &services, QWidget *parent = nullptr);

    QCheckBox *loggingSwitch() const { return m_toggle; }
    QLabel *loggingStatus() const { return m_status; }
    OvButton *revealButton() const { return m_reveal; }
    OvButton *deleteButton() const { return m_delete; }
    OvNotice *loggingIssue() const { return m_loggingIssue; }
    QComboBox *windowPicker() const { return m_window; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLineEdit *emailField() const { return m_email; }
    OvButton *sendButton() const { return m_send; }
    QWidget *sendingMark() const { return m_sending; }
    // The report card's notices shown now, in order.
    QStringList reportNotices() const;
    OvButton *copyReferenceButton() const { return m_copy; }

private:
    void refreshLogging();
    void refreshReport();

    AppDiagnosticLogging &m_logging;
    SupportReport &m_report;
    tavrin::AccountModel &m_account;
    std::function<void()> m_sendAction;
    QCheckBox *m_toggle;
    QLabel *m_status;
    OvButton *m_reveal;
    OvButton *m_delete;
    QVBoxLayout *m_loggingCard;
    OvNotice *m_loggingIssue = nullptr;
    QComboBox *m_window;
    QLineEdit *m_name;
    QPlainTextEdit *m_description;
    QLineEdit *m_email;
    OvButton *m_send;
    QWidget *m_sending;
    QVBoxLayout *m_reportCard;
    QList<OvNotice *> m_reportNotices;
    OvButton *m_copy;
    QLabel *m_retention;
};

// The about page: the mark, name, version and build, the update checks, the maker's site and, for a
// release version, the maker's other apps.
class MembershipAboutView final : public QWidget {
    Q_OBJECT
public:
    // The maker's site, opened by the link, and the domain the distribution line names.
    static constexpr auto makerSite = "https://zembra.com/";
    static constexpr auto makerDomain = "zembra.com";

    // `promo`: the other apps' model, listed below the card for a release version.
    MembershipAboutView(AppUpdates &updates, tavrin::AccountModel &account, PromoModel *promo, bool preview,
                        platform::AddressOpener openAddress, QWidget *parent = nullptr);
    MembershipAboutView(ZembraServices &services, QWidget *parent = nullptr);

    QLabel *versionLabel() const { return m_version; }
    OvButton *checkButton() const { return m_check; }
    QCheckBox *automaticSwitch() const { return m_automatic; }
    OvNotice *issueNotice() const { return m_issue; }
    OvButton *siteLink() const { return m_site; }
    // Shown after the desktop refused the site's link.
    OvNotice *refusedLink() const { return m_refusedLink; }
    QWidget *otherApps() const { return m_apps; }

private:
    void refresh();
    void setRefusedLink(std::optional<QUrl> url);

    AppUpdates &m_updates;
    tavrin::AccountModel &m_account;
    PromoModel *m_promo;
    const bool m_preview;
    const platform::AddressOpener m_openAddress;
    QVBoxLayout *m_card;
    QLabel *m_version;
    OvButton *m_check;
    QCheckBox *m_automatic;
    OvNotice *m_issue = nullptr;
    OvButton *m_site;
    OvNotice *m_refusedLink = nullptr;
    QWidget *m_apps = nullptr;
};

} // namespace orvane
