#pragma once
// The Sentry connections of this computer: connect a first or a further account in the browser, the
// sign-in while it waits, every connected account with its organisations and Disconnect, the model's
// notices, and what access is asked for. It reads the Sentry model it is given and calls its operations.
#include "Platform/DesktopOpener.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QUrl;
class QVBoxLayout;

namespace orvane {

class AppSentry;
class OvButton;
class OvNotice;
class OvWorkingMark;
struct SentryConnectionInfo;

class SentrySettingsSection final : public QWidget {
    Q_OBJECT
public:
    SentrySettingsSection(AppSentry &sentry, platform::AddressOpener openAddress, QWidget *parent = nullptr);

    // The name, " · " and the label when the account has a name; the label alone otherwise.
    static QString title(const SentryConnectionInfo &connection);
    // The account's organisations, or why there are none.
    static QString organizationLine(const AppSentry &sentry, const QString &connectionID);
    static QUrl authorizationsAddress();

    AppSentry &sentry() const { return m_sentry; }
    OvButton *connectButton() const { return m_connect; }
    QWidget *signInRow() const { return m_signInRow; }
    // Turns while the browser has the page; hidden while the desktop refused it.
    OvWorkingMark *signInMark() const { return m_signInMark; }
    QLabel *signInText() const { return m_signInText; }
    OvButton *reopenButton() const { return m_reopen; }
    // Shown while the desktop refused the sign-in page.
    OvButton *copyLinkButton() const { return m_copyLink; }
    OvButton *cancelButton() const { return m_cancel; }
    QLabel *notConnectedText() const { return m_notConnected; }
    // Per connection row: the title and the organisation line, in order.
    QList<QStringList> rows() const;
    QList<OvButton *> disconnectButtons() const;
    OvNotice *notice() const { return m_notice; }
    OvNotice *directoryNotice() const { return m_directory; }

private:
    void refresh();
    void refreshRows();

    AppSentry &m_sentry;
    QVBoxLayout *m_column;
    OvButton *m_connect;
    QWidget *m_signInRow;
    OvWorkingMark *m_signInMark;
    QLabel *m_signInText;
    OvButton *m_copyLink;
    OvButton *m_reopen;
    OvButton *m_cancel;
    QLabel *m_notConnected;
    QVBoxLayout *m_rows;
    OvNotice *m_notice = nullptr;
    OvNotice *m_directory = nullptr;
    QWidget *m_rule;
};

} // namespace orvane
