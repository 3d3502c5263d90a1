#pragma once
// The account, diagnostics and about sections of the settings, over the services hub.
#include "TavrinAccount/AccountModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QUrl;
class QMessageBox;
class QVBoxLayout;

namespace orvane {

class AppUpdates;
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
    QMessageBox *deletionDialog() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    tavrin::AccountModel &m_model;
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
    QPointer<QMessageBox> m_confirmation;
};

class MembershipDiagnosticsView final : public QWidget {
    Q_OBJECT
public:
    explicit MembershipDiagnosticsView(ZembraServices &services, QWidget *parent = nullptr);

private:
    ZembraServices &m_services;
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
                        std::function<bool(const QUrl &)> openAddress, QWidget *parent = nullptr);
    MembershipAboutView(ZembraServices &services, QWidget *parent = nullptr);

    QLabel *versionLabel() const { return m_version; }
    OvButton *checkButton() const { return m_check; }
    QCheckBox *automaticSwitch() const { return m_automatic; }
    OvNotice *issueNotice() const { return m_issue; }
    OvButton *siteLink() const { return m_site; }
    QWidget *otherApps() const { return m_apps; }

private:
    void refresh();

    AppUpdates &m_updates;
    tavrin::AccountModel &m_account;
    PromoModel *m_promo;
    const bool m_preview;
    QVBoxLayout *m_card;
    QLabel *m_version;
    OvButton *m_check;
    QCheckBox *m_automatic;
    OvNotice *m_issue = nullptr;
    OvButton *m_site;
    QWidget *m_apps = nullptr;
};

} // namespace orvane
