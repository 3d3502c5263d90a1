#pragma once
#include "Orvane/SupportUploading.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWindow.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticSubmission.h"
#include "Platform/AsyncModel.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace orvane {

class DiagnosticLogWriter;

// The support report: the user's description, an optional name and reply address, and an excerpt of the
// diagnostic log, sent to the maker's service. One report at a time; its state is published here.
class SupportReport : public platform::AsyncModel {
    Q_OBJECT
public:
    static constexpr int nameLimit = 200;
    static constexpr int emailLimit = 254;
    static constexpr auto nameKey = "Orvane.supportName";
    static constexpr auto emailKey = "Orvane.supportEmail";

    // The remembered contact is loaded from `contactDefaults`; the archive's private folder is made in
    // `temporaryDirectory`.
    SupportReport(std::shared_ptr<DiagnosticLogWriter> writer, std::shared_ptr<SupportUploading> uploading,
                  platform::UserDefaults contactDefaults, QString temporaryDirectory, QObject *parent = nullptr);
    ~SupportReport() override;

    DiagnosticLogWindow logWindow() const { return m_logWindow; }
    const QString &reportDescription() const { return m_reportDescription; }
    const QString &reportName() const { return m_reportName; }
    const QString &replyEmail() const { return m_replyEmail; }
    bool sending() const { return m_sending; }
    const std::optional<QString> &receipt() const { return m_receipt; }
    const std::optional<QString> &supportIssue() const { return m_supportIssue; }

    void setLogWindow(DiagnosticLogWindow window);
    void setReportDescription(const QString &text);
    // Cut to 200 (name) and 254 (address) characters and remembered.
    void setReportName(const QString &name);
    void setReplyEmail(const QString &email);

    // Starts a report unless one is under way, the Mac is offline or the service takes no uploads.
    void sendReport();
    // Cancels a report under way: nothing is published and its folder is removed.
    void cancel();

Q_SIGNALS:
    void logWindowChanged();
    void reportDescriptionChanged();
    void reportNameChanged();
    void replyEmailChanged();
    void sendingChanged();
    void receiptChanged();
    void supportIssueChanged();

private:
    platform::ModelTask<> report(platform::Cancellation cancellation, DiagnosticLogWindow window,
                         DiagnosticSubmission::Description description);
    void storeContact(QString &field, const QString &value, int limit, const char *key, void (SupportReport::*changed)());
    void setSending(bool sending);
    void setReceipt(std::optional<QString> receipt);
    void setSupportIssue(std::optional<QString> issue);

    std::shared_ptr<DiagnosticLogWriter> m_writer;
    std::shared_ptr<SupportUploading> m_uploading;
    platform::UserDefaults m_contactDefaults;
    QString m_temporaryDirectory;
    DiagnosticLogWindow m_logWindow = DiagnosticLogWindow::last1Hour;
    QString m_reportDescription;
    QString m_reportName;
    QString m_replyEmail;
    bool m_sending = false;
    std::optional<QString> m_receipt;
    std::optional<QString> m_supportIssue;
    std::optional<platform::OwnedTasks::Handle> m_supportTask;
    bool m_storingContact = false;
};

} // namespace orvane
