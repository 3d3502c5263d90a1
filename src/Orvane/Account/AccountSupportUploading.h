/*
 * Lets the support report reach the account model through the SupportUploading interface,
 * answering as offline and disabled once the model is gone.
 */
#pragma once
#include "Orvane/SupportUploading.h"
#include "TavrinAccount/AccountModel.h"

#include <QtCore/QPointer>

namespace orvane {

// The support report's view of the account model.
class AccountSupportUploading final : public SupportUploading {
public:
    explicit AccountSupportUploading(tavrin::AccountModel *account) : m_account(account) {}

    bool isOnline() const override { return m_account && m_account->isOnline(); }
    bool diagnosticsEnabled() const override { return m_account && m_account->diagnosticsEnabled(); }
    QCoro::Task<tavrin::DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email,
                                                             QString category) override;

private:
    // Not owned. It turns null when the model is destroyed, which is why each method tests it
    // before use.
    QPointer<tavrin::AccountModel> m_account;
};

} // namespace orvane
