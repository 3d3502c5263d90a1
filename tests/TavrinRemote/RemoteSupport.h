#pragma once
// What the remote-access tests share: a client of the stand-in, a clock that moves only when the join
// sleeps, a transport that records what it is handed before passing it on, and a device key in memory.
#include "RemoteStandIn.h"
#include "TavrinDevice/FakeKeychain.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/SigningTransport.h"
#include "TavrinTransport/ClientSupport.h"

namespace testing_support {

inline const QString sessionToken = QStringLiteral("session-token-0123456789abcdefghijklmnopqrstu");

inline tavrin::TavrinClient remoteClient(const QUrl &base, std::shared_ptr<const tavrin::TavrinTransport> transport)
{
    return tavrin::TavrinClient(tavrin::TavrinConfiguration{QStringLiteral("orvane"), base, QStringLiteral("orvane-auth")}, testIdentity(),
                                std::move(transport), [] { return true; });
}

inline tavrin::RemoteSessionProvider tokenProvider(std::optional<QString> token)
{
    return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

// Starts at 1,700,000,000 s; each sleep is recorded and moves the clock by `step` (by the sleep itself
// when `step` is zero) without waiting. `onSleep` runs before each.
struct FakeTiming {
    struct State {
        std::mutex lock;
        tavrin::RemoteInstant now = tavrin::RemoteInstant(std::chrono::seconds(1'700'000'000));
        QList<std::chrono::milliseconds> sleeps;
        std::function<void()> onSleep;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::chrono::milliseconds step{0};

    tavrin::RemoteTiming timing() const
    {
        return {[state = state] {
                    std::lock_guard guard(state->lock);
                    return state->now;
                },
                [state = state, step = step](std::chrono::milliseconds duration, platform::Cancellation) -> QCoro::Task<> {
                    std::function<void()> hook;
                    {
                        std::lock_guard guard(state->lock);
                        state->sleeps.append(duration);
                        state->now += step.count() ? step : duration;
                        hook = state->onSleep;
                    }
                    if (hook) hook();
                    co_return;
                }};
    }
    QList<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard guard(state->lock);
        return state->sleeps;
    }
};

// Records each request as it is handed over, optionally changes it, then sends it on.
class HandOverTransport : public tavrin::TavrinTransport {
public:
    explicit HandOverTransport(std::shared_ptr<const tavrin::TavrinTransport> inner, std::function<void(tavrin::ServiceRequest &)> change = {})
        : m_inner(std::move(inner)), m_change(std::move(change))
    {
    }
    QCoro::Task<tavrin::TransportResponse> send(tavrin::ServiceRequest request, std::optional<QString> uploading,
                                                platform::Cancellation cancellation) const override
    {
        {
            std::lock_guard guard(m_lock);
            m_seen.append(request);
        }
        if (m_change) m_change(request);
        co_return co_await m_inner->send(std::move(request), std::move(uploading), cancellation);
    }
    QList<tavrin::ServiceRequest> seen() const
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    std::shared_ptr<const tavrin::TavrinTransport> m_inner;
    std::function<void(tavrin::ServiceRequest &)> m_change;
    mutable std::mutex m_lock;
    mutable QList<tavrin::ServiceRequest> m_seen;
};

struct MemoryCredential {
    FakeKeychain keychain;
    std::shared_ptr<tavrin::RemoteCredential> credential = tavrin::RemoteCredential::loadOrCreate(
        QStringLiteral("orvane"),
        std::make_shared<tavrin::KeychainKeyStore>(
            tavrin::KeychainItem(QStringLiteral("com.zembra.Orvane"), QStringLiteral("remote-credential.orvane"), QStringLiteral("Remote access device key"),
                                 keychain.calls())),
        std::make_shared<tavrin::UnavailableSecureEnclave>());
};

// A hardware key store played in software: it can refuse new keys, and fail signatures while told to.
class ScriptedEnclave : public tavrin::RemoteSecureEnclave {
public:
    std::shared_ptr<std::atomic<bool>> refuseKeys = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> failSignatures = std::make_shared<std::atomic<bool>>(false);
    bool isAvailable() const override { return true; }
    QByteArray makeKey() const override
    {
        if (*refuseKeys) throw tavrin::RemoteError::keyUnavailable(0);
        return tavrin::RemoteP256::generateScalar();
    }
    QByteArray publicKey(const QByteArray &key) const override { return tavrin::RemoteP256::publicKey(key); }
    QByteArray signature(const QByteArray &data, const QByteArray &key) const override
    {
        if (*failSignatures) throw std::runtime_error("the enclave is busy");
        return tavrin::RemoteP256::sign(key, data);
    }
};

// The error a task throws, or nothing.
template <typename E, typename T>
std::optional<E> errorOf(QCoro::Task<T> &&task)
{
    try {
        testing_support::waitFor(std::move(task));
    } catch (const E &error) {
        return error;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace testing_support
