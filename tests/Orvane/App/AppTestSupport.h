#pragma once
// The application object on a real model: a copy of the stand-in's Sample project whose "Sample" scheme
// loops, a data folder of the test's own, the standard user defaults in a folder of the test's own, the
// application's log lines, and an event loop that is spun until something holds.
#include "Orvane/App/MainWindow.h"
#include "Orvane/App/OrvaneApp.h"
#include "Orvane/CrashReporting.h"
#include "Orvane/LaunchMaintenance.h"
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "Platform/Bundle.h"
#include "Platform/CoreWork.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/URLSessionTransport.h"

#include "DevTools.h"
#include "PatientRuns.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <thread>

namespace app_testing {

using namespace std::chrono_literals;

using testing_support::copyFolder;
using testing_support::spinUntil;

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// How far an application's start-up has gone: the steps it has made, and the newest line it logged (a step
// that reads a store or asks a service may take long on a busy machine, and logs as it goes). A wait for
// the start-up counts its bound from the last change of this, never over the whole start-up.
inline std::pair<qsizetype, std::optional<tavrin::DiagnosticLogEntry>> startupProgress(const orvane::OrvaneApp &app)
{
    const QList<tavrin::DiagnosticLogEntry> newest = tavrin::TavrinLogger::recentEntries(1);
    return {app.startupSteps().size(), newest.isEmpty() ? std::nullopt : std::optional(newest.constLast())};
}

// A copy of the stand-in's Sample in `folder` (made once) whose scheme "Sample" passes "--loop": its project.
inline QString loopingSampleCopy(const QString &folder)
{
    const QString scheme = folder + QStringLiteral("/Sample.xcodeproj/xcshareddata/xcschemes/Sample.xcscheme");
    if (!QFileInfo::exists(folder)) {
        EXPECT_TRUE(copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), folder));
        QFile original(scheme);
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        QByteArray text = original.readAll();
        original.close();
        text.replace("</LaunchAction>", "   <CommandLineArguments>\n         <CommandLineArgument argument = \"--loop\" isEnabled = \"YES\">\n"
                                        "         </CommandLineArgument>\n      </CommandLineArguments>\n   </LaunchAction>");
        writeFile(scheme, text);
    }
    return folder + QStringLiteral("/Sample.xcodeproj");
}

using testing_support::ChildTestRun;
using testing_support::runChildTest;

// Every log line while it lives. Install it after the application exists: the application's diagnostic
// logging takes the process-wide sink when it is made.
class LogCapture {
public:
    LogCapture()
    {
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            std::lock_guard lock(lines->lock);
            lines->entries.push_back({level, category, line});
        });
    }
    ~LogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }

    // The lines of a category and level whose message (after the arrow) is `message`.
    int count(tavrin::LogLevel level, const QString &category, const QString &message) const
    {
        std::lock_guard lock(m_lines->lock);
        int found = 0;
        for (const Entry &entry : m_lines->entries) {
            if (entry.level == level && entry.category == category && entry.line.endsWith(QStringLiteral(" \u2192 ") + message)) ++found;
        }
        return found;
    }
    // Every line, whatever its category.
    QStringList allLines() const
    {
        std::lock_guard lock(m_lines->lock);
        QStringList result;
        for (const Entry &entry : m_lines->entries) result.push_back(entry.line);
        return result;
    }
    QStringList lines(const QString &category) const
    {
        std::lock_guard lock(m_lines->lock);
        QStringList result;
        for (const Entry &entry : m_lines->entries) {
            if (entry.category == category) result.push_back(entry.line.mid(entry.line.indexOf(QStringLiteral(" \u2192 ")) + 3));
        }
        return result;
    }

private:
    struct Entry {
        tavrin::LogLevel level;
        QString category;
        QString line;
    };
    struct Lines {
        std::mutex lock;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

// A crash-report client that only remembers what it was told.
class RecordingCrashClient : public orvane::CrashReportClient {
public:
    void start(const std::function<void(orvane::CrashReportOptions &)> &configure) override
    {
        orvane::CrashReportOptions options;
        configure(options);
        ++starts;
    }
    void setTag(const QString &, const QString &) override {}
    void setUser(const std::optional<QString> &userID) override { users.push_back(userID); }

    int starts = 0;
    std::vector<std::optional<QString>> users;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (base() + QStringLiteral("/config")).toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_app) quitModels();
        m_app.reset();
        // The ledger the application opened lives in this test's folder.
        orvane::OwnedProcessLedger::setShared(nullptr);
        if (m_hadConfig) qputenv("XDG_CONFIG_HOME", m_previousConfig);
        else qunsetenv("XDG_CONFIG_HOME");
    }

    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    QString root() const { return base() + QStringLiteral("/data"); }

    // A copy of the Sample whose scheme "Sample" passes "--loop".
    QString sampleCopy() const { return loopingSampleCopy(base() + QStringLiteral("/Sample")); }

    void writePreferences() const
    {
        const nlohmann::json j = {{"developerDirectory", m_developer.path().toStdString()},
                                  {"derivedDataLocation", (base() + QStringLiteral("/DerivedData")).toStdString()}};
        writeFile(root() + QStringLiteral("/preferences.json"), QByteArray::fromStdString(j.dump()));
    }

    static orvane::AppModelTiming shortTiming()
    {
        orvane::AppModelTiming timing;
        timing.consoleRefreshInterval = 20ms;
        timing.historyRefreshInterval = 50ms;
        timing.quitRunDeadline = 120s;
        return timing;
    }

    // The application on the test's data folder, opening `arguments` (program path first), with
    // short model timings, no termination signals and a quit that is only counted.
    static std::unique_ptr<tavrin::AccountModel> inMemoryAccount(const tavrin::TavrinConfiguration &configuration,
                                                                 tavrin::AccountModel::BrowserOpener = {})
    {
        tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        tavrin::AccountModel::Options options;
        options.appName = QStringLiteral("Orvane");
        options.openBrowser = [](QUrl, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                      platform::UserDefaults::inMemory(), tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                      std::move(options));
    }
    orvane::OrvaneApp &makeApp(QStringList arguments, orvane::OrvaneApp::Options options = {}, std::optional<QString> storageRoot = {})
    {
        QDir().mkpath(root());
        writePreferences();
        orvane::LaunchMaintenance maintenance;
        maintenance.storageRoot = storageRoot.value_or(root());
        options.arguments = std::move(arguments);
        options.modelServices = testing_support::patientServices(orvane::AppServices::live(orvane::BringForwardTiming{5, 1ms}));
        options.modelTiming = shortTiming();
        options.handlesTerminationSignals = false;
        options.delegateSeams.terminate = [this] { ++m_terminations; };
        options.delegateSeams.startResponsivenessMonitor = [] {};
        options.crashReporting = &m_crashReporting;
        // The account stays in the test's memory and its service is the one TestMain names (unreachable):
        // the account model has tests of its own.
        if (!options.serviceParts.account) options.serviceParts.account = &inMemoryAccount;
        // The notes' keys stay in the test's memory: the keychain has tests of its own.
        if (!options.contentKeys) options.contentKeys = m_contentKeys;
        // The process-wide standard store is made once; the test's widths stay in the test's folder.
        if (!options.interfaceDefaults) options.interfaceDefaults = platform::UserDefaults(base() + QStringLiteral("/config/Orvane/defaults.json"));
        m_app = std::make_unique<orvane::OrvaneApp>(maintenance, std::move(options));
        return *m_app;
    }
    // Adds the Sample to the data folder's catalog as a first launch would; its catalog identifier.
    QUuid seedCatalog()
    {
        QDir().mkpath(root());
        writePreferences();
        QUuid id;
        {
            orvane::OrvaneAppModel model(orvane::fileLocation(root(), true), {}, orvane::AppServices::live(), shortTiming());
            testing_support::waitFor(model.open(openingSample()));
            EXPECT_TRUE(spinUntil([&] { return model.selectedProject().has_value(); }));
            id = model.selectedProjectID().value_or(QUuid());
            testing_support::waitFor(model.finishOwnedTasks());
        }
        // The model's last background work may hold its console index a moment longer and close it (its
        // log folded into the index) once it ends: the folder is as the launch left it only then.
        EXPECT_TRUE(platform::coreThreadPool()->waitForDone(int(std::chrono::milliseconds(testing_support::processEventBound).count())));
        return id;
    }
    // Writes the notes vault of the data folder as an earlier launch would have left it.
    void seedContent(const QList<orvane::ProjectContent> &projects)
    {
        orvane::EncryptedContentStore store(root(), m_contentKeys);
        testing_support::waitFor(store.load());
        orvane::ProjectContentVault vault;
        vault.projects = projects;
        testing_support::waitFor(store.save(vault, 1));
    }
    QStringList openingSample() const { return {QStringLiteral("orvane"), QStringLiteral("--open-project"), sampleCopy()}; }

    // Shows the window and waits for the start-up task.
    void showAndStart()
    {
        m_app->show();
        QApplication::setActiveWindow(m_app->window());
        ASSERT_TRUE(testing_support::spinWhileProgressing([&] { return m_app->startupFinished(); }, [&] { return startupProgress(*m_app); }));
    }

    // Stops what the models still run, as the quit sequence would, when a test did not quit.
    void quitModels()
    {
        if (!m_app->model().quitting()) testing_support::waitFor(m_app->model().finishOwnedTasks());
        // The sync model's driver and transport tasks end with its shutdown, as in the quit sequence.
        if (!m_app->workspaceSync().stopped()) testing_support::waitFor(m_app->workspaceSync().shutdown());
    }

    QTemporaryDir m_temp;
    testing_support::DeveloperFolder m_developer;
    std::shared_ptr<RecordingCrashClient> m_crashClient = std::make_shared<RecordingCrashClient>();
    orvane::CrashReporting m_crashReporting{m_crashClient, [] { return platform::Bundle(); }};
    orvane::ContentKeyStore m_contentKeys = orvane::ContentKeyStore::inMemory();
    std::unique_ptr<orvane::OrvaneApp> m_app;
    int m_terminations = 0;
    QByteArray m_previousConfig;
    bool m_hadConfig = false;
};

} // namespace app_testing
