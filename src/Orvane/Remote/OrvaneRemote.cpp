#include "Orvane/Remote/OrvaneRemote.h"

#include "TavrinAccount/AccountModel.h"

namespace orvane {

QString toString(OrvaneRemote::Mode mode)
{
    switch (mode) {
    case OrvaneRemote::Mode::live: return QStringLiteral("live");
    case OrvaneRemote::Mode::off: return QStringLiteral("off");
    case OrvaneRemote::Mode::sample: return QStringLiteral("sample");
    }
    return QString();
}

OrvaneRemote::OrvaneRemote(QUrl storageRoot, Mode mode, std::optional<TavrinClient> client, std::optional<QString> deviceID,
                           AccountModel *account, std::function<void(const QString &)> log, QObject *parent)
    : platform::AsyncModel(parent), log(std::move(log)), m_storageRoot(std::move(storageRoot)), m_mode(mode), m_client(std::move(client)),
      m_deviceID(std::move(deviceID)), m_account(account)
{
    if (this->log) this->log(QStringLiteral("Remote service was not created. mode=") + toString(m_mode));
}

OrvaneRemote::~OrvaneRemote() = default;

void OrvaneRemote::setHostWorkspace(std::shared_ptr<RemoteHostWorkspace> workspace)
{
    if (m_hostWorkspace == workspace) return;
    m_hostWorkspace = std::move(workspace);
    Q_EMIT hostWorkspaceChanged();
}

void OrvaneRemote::setNotice(const std::optional<QString> &notice)
{
    if (m_notice == notice) return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void OrvaneRemote::start(const std::optional<tavrin::StoredAccount> &account)
{
    if (m_mode != Mode::live || m_stopped) return;
    accountChanged(account);
}

void OrvaneRemote::accountChanged(const std::optional<tavrin::StoredAccount> &) {}

void OrvaneRemote::disconnect() { setNotice(std::nullopt); }

void OrvaneRemote::endHostControl()
{
    if (!m_hostControllerName) return;
    m_hostControllerName.reset();
    Q_EMIT hostControllerNameChanged();
}

platform::ModelTask<> OrvaneRemote::refreshMacs() { co_return; }

void OrvaneRemote::sendToHost(const RemoteMessage &) {}

void OrvaneRemote::sendTerminalInput(const QByteArray &, const QUuid &) {}

platform::ModelTask<> OrvaneRemote::endControl(RemoteDetachReason)
{
    // No controller connection exists in this build, so ending one only clears the state.
    ++m_controllerGeneration;
    co_return;
}

void OrvaneRemote::endControllerSession() {}

platform::ModelTask<> OrvaneRemote::stop()
{
    m_stopped = true;
    endControllerSession();
    setNotice(std::nullopt);
    co_await m_approvalPrompt.dismiss();
    co_await platform::AsyncModel::shutdown();
}

} // namespace orvane
