#pragma once
#include "Orvane/SupportUploading.h"
#include "OrvanePresentation/Account/AccountModel.h"

#include <QtCore/QPointer>

namespace orvane {

// The support report's view of the account model.
class AccountSupportUploading final : public SupportUploading {
public:
    explicit AccountSupportUploading(AccountModel *account) : m_account(account) {}

    bool isOnline() const override { return m_account && m_account->isOnline(); }
    bool diagnosticsEnabled() const override { return m_account && m_account->diagnosticsEnabled(); }
    QCoro::Task<tavrin::DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email,
                                                             QString category) override;

private:
    QPointer<AccountModel> m_account;
};

} // namespace orvane
