/*
 * Holds the account state handed in at construction and runs the supplied check-in and credential
 * work, one check-in at a time. stop() cancels the check-in under way through the cancellation
 * that checkIn() stores.
 */
#include "OrvanePresentation/Account/AccountModel.h"

#include "TavrinCore/TavrinError.h"
#include "TavrinTransport/URLSessionTransport.h"

namespace orvane {

// The client's online callback captures the flag by value, so it keeps giving the value from
// construction.
AccountModel::AccountModel(tavrin::TavrinConfiguration configuration, tavrin::ClientIdentity identity, KeychainServices keychain,
                           Storage storage, QString appName, State state, QObject *parent)
    : platform::AsyncModel(parent), m_client(std::move(configuration), std::move(identity), std::make_shared<const tavrin::URLSessionTransport>(),
               [online = state.online] { return online; }),
      m_keychain(std::move(keychain)), m_storage(std::move(storage)), m_appName(std::move(appName)), m_device(std::move(state.device)),
      m_checkInWork(std::move(state.checkInWork)), m_appleCredentialCheck(std::move(state.appleCredentialCheck)),
      m_account(std::move(state.account)), m_online(state.online), m_diagnosticsEnabled(state.diagnosticsEnabled)
{
}

AccountModel::~AccountModel() = default;

void AccountModel::start() { m_started = true; }

void AccountModel::stop()
{
    m_started = false;
    // Only asks the work to end; checkIn() itself clears the busy flag once the work has returned.
    if (m_checkInCancellation) m_checkInCancellation->cancel();
}

void AccountModel::setCheckingIn(bool checking)
{
    if (m_checkingIn == checking) return;
    m_checkingIn = checking;
    Q_EMIT isCheckingInChanged();
}

platform::ModelTask<> AccountModel::checkIn(std::chrono::milliseconds minimumInterval)
{
    if (m_checkingIn || !m_checkInWork) co_return;
    // The first check-in passes because no end time exists yet. With a minimum of 60 seconds, a
    // call 59 seconds after the last end returns at once and one at 60 seconds runs. The steady
    // clock keeps this right when the system time is changed.
    if (m_lastCheckInEnd && std::chrono::steady_clock::now() - *m_lastCheckInEnd < minimumInterval) co_return;
    const platform::Cancellation cancellation;
    m_checkInCancellation = cancellation;
    setCheckingIn(true);
    // The local copy keeps the callable and its captures alive while its task is suspended.
    const auto work = m_checkInWork;
    try {
        co_await work(cancellation);
    } catch (...) {
        // A check-in's failure is the model's to publish, never the caller's; a stopped one has none.
    }
    // Set after a failure or a cancellation too, so these also hold back the next check-in for the
    // minimum interval.
    m_lastCheckInEnd = std::chrono::steady_clock::now();
    if (m_checkInCancellation == cancellation) m_checkInCancellation.reset();
    setCheckingIn(false);
}

platform::ModelTask<> AccountModel::checkAppleCredential()
{
    if (!m_appleCredentialCheck) co_return;
    const auto check = m_appleCredentialCheck;
    co_await check();
}

platform::ModelTask<> AccountModel::signOut()
{
    if (m_account) {
        // Cleared before the signal, so a slot that reads account() already sees the signed-out
        // state; with no account there is no signal.
        m_account.reset();
        Q_EMIT accountChanged();
    }
    co_return;
}

platform::ModelTask<tavrin::DiagnosticReceipt> AccountModel::submitDiagnostics(QString, QString, QString, QString)
{
    throw tavrin::TavrinError::transport(QStringLiteral("The service cannot be reached."));
    // Not reached, but its presence makes this function a coroutine, so the error is raised inside
    // the task and not as an ordinary throw from the call.
    co_return tavrin::DiagnosticReceipt{};
}

} // namespace orvane
