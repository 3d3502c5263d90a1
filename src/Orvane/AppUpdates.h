#pragma once
#include "Orvane/UpdateFramework.h"
#include "Platform/Bundle.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The application's observable wrapper around the update framework: decides whether this build is
// configured for updates, starts the updater, mirrors two of its settings and turns failures into one
// issue text. Main thread only.
class AppUpdates : public QObject {
    Q_OBJECT
public:
    // The bundle information entries of the feed address and of its Ed25519 public key (Base64).
    static constexpr auto feedAddressKey = "SUFeedURL";
    static constexpr auto publicKeyKey = "SUPublicEDKey";

    explicit AppUpdates(UpdateFrameworkFactory factory, std::function<platform::Bundle()> bundle = &platform::Bundle::main,
                        QObject *parent = nullptr);
    ~AppUpdates() override;

    const std::optional<QString> &issue() const { return m_issue; }
    bool canCheck() const { return m_canCheck; }
    bool automaticChecks() const { return m_automaticChecks; }
    bool isStarted() const { return m_updater != nullptr; }

    void start(bool preview);
    void checkNow();
    void setAutomaticChecks(bool automatic);

    // An https address with a host, and a key that decodes to exactly 32 bytes.
    static bool isConfigured(const platform::Bundle &bundle);

Q_SIGNALS:
    void issueChanged();
    void canCheckChanged();
    void automaticChecksChanged();

private:
    void setIssue(std::optional<QString> issue);
    void setCanCheck(bool canCheck);

    UpdateFrameworkFactory m_factory;
    std::function<platform::Bundle()> m_bundle;
    std::optional<QString> m_issue;
    bool m_canCheck = false;
    bool m_automaticChecks = false;
    std::unique_ptr<UpdateFramework> m_updater;
};

} // namespace orvane
