#pragma once
#include "TavrinTransport/TavrinClient.h"
#include "Orvane/Remote/RemoteApprovalPrompt.h"
#include "OrvanePresentation/Remote/RemoteDetachReason.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "Platform/AsyncModel.h"
#include "TavrinCore/Models.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {
class AccountModel;
}

namespace orvane {

using tavrin::AccountModel;
using tavrin::TavrinClient;

class RemoteService;

// The host side of remote control (the application's RemoteHostWorkspace); created by the app.
class RemoteHostWorkspace;

// The application's remote-control controller. This build has no remote-access service: no machine is
// controlled and none controls this one.
class OrvaneRemote final : public platform::AsyncModel {
    Q_OBJECT
public:
    enum class Mode { live, off, sample };

    OrvaneRemote(QUrl storageRoot, Mode mode, std::optional<TavrinClient> client, std::optional<QString> deviceID, AccountModel *account,
                 std::function<void(const QString &)> log, QObject *parent = nullptr);
    ~OrvaneRemote() override;

    Mode mode() const { return m_mode; }
    const QUrl &storageRoot() const { return m_storageRoot; }
    // None: this build creates no service.
    RemoteService *service() const { return nullptr; }

    std::function<void(const QString &)> log;
    std::function<void(const QString &)> onControllerWelcome;
    std::function<void(const QUuid &, const QByteArray &)> onTerminalOutput;
    std::function<void(const RemoteMessage &)> onControllerMessage;
    std::function<void(RemoteDetachReason)> onControllerEnded;

    // Published state.
    const std::shared_ptr<RemoteHostWorkspace> &hostWorkspace() const { return m_hostWorkspace; }
    void setHostWorkspace(std::shared_ptr<RemoteHostWorkspace> workspace);
    const std::optional<QString> &hostControllerName() const { return m_hostControllerName; }
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    bool stopped() const { return m_stopped; }
    // Advanced each time a controller session ends or is cleared.
    qint64 controllerGeneration() const { return m_controllerGeneration; }
    RemoteApprovalPrompt &approvalPrompt() { return m_approvalPrompt; }

    void start(const std::optional<tavrin::StoredAccount> &account);
    void accountChanged(const std::optional<tavrin::StoredAccount> &account);
    void disconnect();
    void endHostControl();
    platform::ModelTask<> refreshMacs();
    void sendToHost(const RemoteMessage &message);
    void sendTerminalInput(const QByteArray &bytes, const QUuid &tabID);
    // Ends the session in which this machine controls another, telling the controller-ended callback why.
    platform::ModelTask<> endControl(RemoteDetachReason reason);
    void endControllerSession();
    platform::ModelTask<> stop();

Q_SIGNALS:
    void hostWorkspaceChanged();
    void hostControllerNameChanged();
    void noticeChanged();

private:
    const QUrl m_storageRoot;
    const Mode m_mode;
    std::optional<TavrinClient> m_client;
    std::optional<QString> m_deviceID;
    QPointer<AccountModel> m_account;
    std::shared_ptr<RemoteHostWorkspace> m_hostWorkspace;
    std::optional<QString> m_hostControllerName;
    std::optional<QString> m_notice;
    RemoteApprovalPrompt m_approvalPrompt;
    qint64 m_controllerGeneration = 0;
    bool m_stopped = false;
};

QString toString(OrvaneRemote::Mode mode);

} // namespace orvane
