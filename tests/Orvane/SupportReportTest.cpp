/*
 * Runs whole support reports against a real diagnostic log writer, a temporary folder and a fake
 * uploader that answers with a receipt, an error or a long wait. The fixture stops the clock,
 * records one log entry and collects the lines logged under the support category. A test fills in
 * a report, starts it, lets the event loop run until sending ends, and then compares the recorded
 * upload, the published outcome, the logged lines and what is left on disk. The fake unpacks the
 * archive during the upload, because the folder holding it is gone once the report ends.
 */
#include "Orvane/SupportReport.h"
#include "FileModeSupport.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "Platform/FileOperations.h"
#include "Platform/Sleep.h"
#include "QtPrinters.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <zip.h>

using orvane::DiagnosticLogWindow;
using orvane::SupportReport;

namespace {

// The archive's entries as libzip reads them: name and content.
std::vector<std::pair<QString, QByteArray>> zipEntries(const QString &path)
{
    std::vector<std::pair<QString, QByteArray>> entries;
    int error = 0;
    // ZIP_CHECKCONS makes libzip run extra consistency checks, so a missing or damaged archive
    // gives a null handle and an empty list. The caller's check on the number of entries then
    // fails.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        entries.emplace_back(QString::fromUtf8(stat.name), content);
    }
    zip_close(zip);
    return entries;
}

// FakeUploader holds one of these and emits through it, so a test can wait with QSignalSpy until
// an upload has been recorded. Q_OBJECT in a .cpp file needs the .moc include at the end of the
// file.
class UploadSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void uploadStarted();
};

class FakeUploader : public orvane::SupportUploading {
public:
    // Chosen by the test before it sends: receipt completes normally, refusal throws a 503 status
    // error, and hang stays inside the upload so that the test can act while it is under way.
    enum class Answer { receipt, refusal, hang };

    struct Upload {
        QString archive;
        QString description;
        QString email;
        QString category;
        std::vector<std::pair<QString, QByteArray>> entries;
        bool operator==(const Upload &) const = default;
    };

    bool isOnline() const override { return online; }
    bool diagnosticsEnabled() const override { return enabled; }

    QCoro::Task<tavrin::DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email,
                                                             QString category) override
    {
        // Recorded before the signal goes out, so a test woken by uploadStarted already finds the
        // upload and its entries.
        uploads.push_back(Upload{archive, description, email, category, zipEntries(archive)});
        Q_EMIT started.uploadStarted();
        switch (answer) {
        case Answer::receipt: break;
        case Answer::refusal: throw tavrin::TavrinError::status(503);
        // The hour is far longer than the 60 seconds the tests wait, so a cancel that failed to
        // end the upload would show up as a timeout and not as a late receipt.
        case Answer::hang: co_await platform::sleepFor(std::chrono::hours(1)); break; // until the report is cancelled
        }
        co_return tavrin::DiagnosticReceipt{QStringLiteral("id-1"), QStringLiteral("ORV-7"), QStringLiteral("2025-03-04T05:06:08Z")};
    }

    bool online = true;
    bool enabled = true;
    Answer answer = Answer::receipt;
    std::vector<Upload> uploads;
    UploadSignals started;
};

struct SupportLine {
    tavrin::LogLevel level;
    QString message;
};

class SupportReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // The report does not create a missing parent for its own folder, so this one has to exist
        // before any report is sent.
        ASSERT_TRUE(QDir().mkpath(temporaryDirectory()));
        const QDateTime now = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07Z"), Qt::ISODate);
        // The clock is fixed at one moment, so the entry recorded below has no age when it is
        // exported, however slowly the test runs, and two exports of the same window can be
        // compared byte for byte.
        m_writer = std::make_shared<orvane::DiagnosticLogWriter>(m_temporary.path() + QStringLiteral("/diagnostics"),
                                                                 defaults(), [now] { return now; }, 2'097'152, 604'800);
        m_writer->setEnabled(true);
        m_writer->record(QStringLiteral("info"), QStringLiteral("tavrin.test"), QStringLiteral("something happened"));
        m_writer->flush();
        // The sink is shared by the whole process and captures this fixture. The lock is there
        // because lines may be logged from another thread while a test reads them.
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel level, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.support")) return;
            std::lock_guard lock(m_linesLock);
            // Keeps the text after the arrow. The separator is three characters long, so in "a →
            // b" it is found at index 1 and the message starts at index 4, giving "b".
            m_lines.push_back(SupportLine{level, line.mid(line.indexOf(QStringLiteral(" \u2192 ")) + 3)});
        });
    }
    // Must run before the fixture is destroyed, or a later log line would reach a sink that points
    // to a dead object.
    void TearDown() override { tavrin::TavrinLogger::setSink(std::nullopt); }

    QString temporaryDirectory() const { return m_temporary.path() + QStringLiteral("/tmp"); }
    // Each call builds a new object for the same path. The contact field test relies on values
    // stored through one object being seen through another.
    platform::UserDefaults defaults() const { return platform::UserDefaults(m_temporary.path() + QStringLiteral("/defaults.json")); }

    // An empty argument selects the fixture's own folder. Reports made in one test share the
    // writer and the uploader, so uploads add up across them.
    std::unique_ptr<SupportReport> makeReport(const QString &temporary = QString())
    {
        return std::make_unique<SupportReport>(m_writer, m_uploader, defaults(), temporary.isEmpty() ? temporaryDirectory() : temporary);
    }

    // Returns at once if the report is already idle. The spy's wait runs the event loop, which is
    // what lets the report move on. A failed ASSERT leaves this helper but not the calling test.
    static void waitUntilIdle(SupportReport &report)
    {
        QSignalSpy sending(&report, &SupportReport::sendingChanged);
        while (report.sending()) ASSERT_TRUE(sending.wait(60'000)) << "the report did not end";
    }

    QStringList supportFolders() const
    {
        // Hidden and system entries are listed too, so that no leftover is missed. The name
        // pattern keeps "." and ".." out.
        return QDir(temporaryDirectory()).entryList({QStringLiteral("Orvane-support-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    std::vector<SupportLine> lines()
    {
        // Returns a copy made under the lock, so the caller can inspect it while the sink goes on
        // appending.
        std::lock_guard lock(m_linesLock);
        return m_lines;
    }

    // Declared first and so destroyed last, after the writer that keeps its files inside this
    // folder.
    QTemporaryDir m_temporary;
    std::shared_ptr<orvane::DiagnosticLogWriter> m_writer;
    std::shared_ptr<FakeUploader> m_uploader = std::make_shared<FakeUploader>();
    std::mutex m_linesLock;
    std::vector<SupportLine> m_lines;
};

} // namespace

TEST_F(SupportReportTest, AConfirmedReportSendsTheArchiveAndEmptiesTheText)
{
    auto report = makeReport();
    report->setReportName(QStringLiteral("Ann"));
    report->setReplyEmail(QStringLiteral("ann@example.com"));
    report->setReportDescription(QStringLiteral("It froze."));
    report->sendReport();
    // sendReport returns with sending already true; the outcome comes later, through the event
    // loop.
    EXPECT_TRUE(report->sending());
    waitUntilIdle(*report);

    ASSERT_EQ(m_uploader->uploads.size(), 1u);
    const FakeUploader::Upload &upload = m_uploader->uploads[0];
    EXPECT_EQ(QFileInfo(upload.archive).fileName(), QStringLiteral("Orvane-logs.zip"));
    EXPECT_TRUE(QFileInfo(upload.archive).dir().dirName().startsWith(QStringLiteral("Orvane-support-")));
    // The name has no field of its own in the upload. It is put before the text: "Ann" and "It
    // froze." become "Ann: It froze."
    EXPECT_EQ(upload.description, QStringLiteral("Ann: It froze."));
    EXPECT_EQ(upload.email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(upload.category, QStringLiteral("log"));
    ASSERT_EQ(upload.entries.size(), 1u);
    EXPECT_EQ(upload.entries[0].first, QStringLiteral("Orvane.log"));
    EXPECT_EQ(upload.entries[0].second, m_writer->exportLog(DiagnosticLogWindow::last1Hour));
    EXPECT_TRUE(upload.entries[0].second.contains("something happened"));

    EXPECT_EQ(report->receipt(), QStringLiteral("ORV-7"));
    EXPECT_EQ(report->supportIssue(), std::nullopt);
    EXPECT_EQ(report->reportDescription(), QString());
    EXPECT_TRUE(supportFolders().isEmpty());
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].message, QStringLiteral("Submitting diagnostic logs; window=Last 1 hour."));
    EXPECT_EQ(logged[1].message, QStringLiteral("Diagnostic logs received; reference=ORV-7."));
}

TEST_F(SupportReportTest, AnInvalidAddressTravelsInTheText)
{
    auto report = makeReport();
    report->setReplyEmail(QStringLiteral("not-an-address"));
    report->setReportDescription(QStringLiteral("Help"));
    report->setLogWindow(DiagnosticLogWindow::last15Minutes);
    report->sendReport();
    waitUntilIdle(*report);
    ASSERT_EQ(m_uploader->uploads.size(), 1u);
    // An address that does not pass as valid leaves the email field empty and is appended to the
    // text in parentheses, so the reader of the report still gets it.
    EXPECT_EQ(m_uploader->uploads[0].description, QStringLiteral("Help (Email: not-an-address)"));
    EXPECT_EQ(m_uploader->uploads[0].email, QString());
    EXPECT_EQ(lines().front().message, QStringLiteral("Submitting diagnostic logs; window=Last 15 minutes."));
}

TEST_F(SupportReportTest, AFailedReportKeepsTheTextAndSaysWhy)
{
    m_uploader->answer = FakeUploader::Answer::refusal;
    auto report = makeReport();
    report->setReportDescription(QStringLiteral("It froze."));
    report->sendReport();
    waitUntilIdle(*report);
    // A fixed first sentence is followed by the explanation for the thrown 503. The log line
    // checked below names the error type and its code, not this text.
    EXPECT_EQ(report->supportIssue(), QStringLiteral("The report was not confirmed. The service is not available right now. Try again later."));
    EXPECT_EQ(report->receipt(), std::nullopt);
    EXPECT_EQ(report->reportDescription(), QStringLiteral("It froze."));
    EXPECT_TRUE(supportFolders().isEmpty());
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].level, tavrin::LogLevel::error);
    EXPECT_EQ(logged[1].message, QStringLiteral("Diagnostic log submission failed; error domain=tavrin::TavrinError, code=1."));

    // The next report clears the previous outcome before anything else is published.
    m_uploader->answer = FakeUploader::Answer::receipt;
    // Both spies are made after the first report has ended, so they count just what the second one
    // does.
    QSignalSpy issue(report.get(), &SupportReport::supportIssueChanged);
    QSignalSpy sending(report.get(), &SupportReport::sendingChanged);
    report->sendReport();
    // Checked before the event loop runs again, so the old issue must be cleared inside sendReport
    // itself. The single sendingChanged is the switch to true; the switch back comes during the
    // wait.
    EXPECT_EQ(report->supportIssue(), std::nullopt);
    EXPECT_EQ(issue.count(), 1);
    EXPECT_EQ(sending.count(), 1);
    waitUntilIdle(*report);
    EXPECT_EQ(report->receipt(), QStringLiteral("ORV-7"));
}

TEST_F(SupportReportTest, AFolderThatCannotBeMadeFailsTheReport)
{
    // This folder is never created, so the report fails before it reaches the uploader, and it
    // must not create the missing parent either.
    auto report = makeReport(m_temporary.path() + QStringLiteral("/missing"));
    report->setReportDescription(QStringLiteral("x"));
    report->sendReport();
    waitUntilIdle(*report);
    ASSERT_TRUE(report->supportIssue().has_value());
    EXPECT_TRUE(report->supportIssue()->startsWith(QStringLiteral("The report was not confirmed. Could not create the folder “Orvane-support-")))
        << report->supportIssue()->toStdString();
    EXPECT_TRUE(m_uploader->uploads.empty());
    EXPECT_FALSE(QFileInfo::exists(m_temporary.path() + QStringLiteral("/missing")));
}

TEST_F(SupportReportTest, CancellingMidUploadPublishesNothingAndLeavesNoFolder)
{
    m_uploader->answer = FakeUploader::Answer::hang;
    auto report = makeReport();
    report->setReportDescription(QStringLiteral("It froze."));
    QSignalSpy started(&m_uploader->started, &UploadSignals::uploadStarted);
    report->sendReport();
    // wait() looks for signals that arrive while it is running, so this depends on the upload
    // starting after sendReport has returned.
    ASSERT_TRUE(started.wait(60'000));
    EXPECT_EQ(supportFolders().size(), 1) << "the archive waits in its folder during the upload";
    // The folder and the archive in it are the user's alone.
    if (!supportFolders().isEmpty()) {
        EXPECT_EQ(testing_support::openToOthers(temporaryDirectory() + QLatin1Char('/') + supportFolders().first()), QStringList());
    }
    report->cancel();
    waitUntilIdle(*report);
    EXPECT_EQ(report->receipt(), std::nullopt);
    EXPECT_EQ(report->supportIssue(), std::nullopt);
    EXPECT_EQ(report->reportDescription(), QStringLiteral("It froze."));
    EXPECT_TRUE(supportFolders().isEmpty());
    // The one line is the submission notice written at the start. Cancelling counts neither as a
    // failure nor as a success, and the text stays for another try.
    EXPECT_EQ(lines().size(), 1u) << "no failure line";
}

TEST_F(SupportReportTest, NothingStartsWhileSendingOfflineOrWithoutUploads)
{
    {
        m_uploader->online = false;
        auto report = makeReport();
        QSignalSpy sending(report.get(), &SupportReport::sendingChanged);
        report->sendReport();
        // An immediate check is enough, because a report that does start switches sending to true
        // before sendReport returns.
        EXPECT_EQ(sending.count(), 0);
    }
    {
        m_uploader->online = true;
        m_uploader->enabled = false;
        auto report = makeReport();
        QSignalSpy sending(report.get(), &SupportReport::sendingChanged);
        report->sendReport();
        EXPECT_EQ(sending.count(), 0);
        EXPECT_EQ(report->supportIssue(), std::nullopt);
    }
    {
        m_uploader->enabled = true;
        m_uploader->answer = FakeUploader::Answer::hang;
        auto report = makeReport();
        QSignalSpy started(&m_uploader->started, &UploadSignals::uploadStarted);
        // No description was set, so this also shows that an empty text does not stop a report.
        report->sendReport();
        ASSERT_TRUE(started.wait(60'000));
        report->sendReport();
        EXPECT_EQ(m_uploader->uploads.size(), 1u);
        report->cancel();
        waitUntilIdle(*report);
    }
    // The uploader is shared by all three blocks, so a total of one also shows that the offline
    // and disabled attempts, and the second call during sending, uploaded nothing.
    EXPECT_TRUE(m_uploader->uploads.size() == 1u);
}

TEST_F(SupportReportTest, ContactFieldsAreCutAndRemembered)
{
    const QString nameKey = QString::fromLatin1(SupportReport::nameKey);
    const QString emailKey = QString::fromLatin1(SupportReport::emailKey);
    auto report = makeReport();
    QSignalSpy name(report.get(), &SupportReport::reportNameChanged);
    const QString longName(250, QLatin1Char('n'));
    report->setReportName(longName);
    EXPECT_EQ(report->reportName(), QString(200, QLatin1Char('n')));
    EXPECT_EQ(defaults().stringValue(nameKey), QString(200, QLatin1Char('n')));

    // Removing the stored value behind the report's back makes a repeated write visible: if the
    // setter stored an unchanged name, the key would be back.
    defaults().remove(nameKey);
    report->setReportName(QString(200, QLatin1Char('n')));
    EXPECT_EQ(defaults().stringValue(nameKey), std::nullopt) << "writing the same name again stores nothing";

    report->setReplyEmail(QString(300, QLatin1Char('e')));
    EXPECT_EQ(report->replyEmail().size(), 254);
    EXPECT_EQ(defaults().stringValue(emailKey), QString(254, QLatin1Char('e')));

    // Characters, not code units: a cluster of two code units counts once.
    QString clusters;
    for (int i = 0; i < 201; ++i) clusters += QStringLiteral("e\u0301");
    report->setReportName(clusters);
    // 201 clusters of two code units make 402 units. The limit of 200 characters keeps 200
    // clusters, which is 400 units, and no cluster is split.
    EXPECT_EQ(report->reportName(), clusters.left(400));

    // A new report object loads the stored values as they are.
    defaults().set(nameKey, longName);
    auto reloaded = makeReport();
    // The cut happens in the setter and not on loading, so a stored name of 250 characters comes
    // back whole.
    EXPECT_EQ(reloaded->reportName(), longName);
    EXPECT_EQ(reloaded->replyEmail(), QString(254, QLatin1Char('e')));
}

#include "SupportReportTest.moc"
