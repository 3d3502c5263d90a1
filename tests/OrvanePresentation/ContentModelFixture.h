#pragma once
// The notes model on a data folder of the test's own, with keys in memory and a clock the test moves.
#include "OrvanePresentation/Content/AppProjectContent.h"

#include "ContentVaultSupport.h"
#include "ManualClock.h"
#include "TestSupport.h"

#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace content_testing {

// The error lines the notes model logs while it lives.
class NotesErrorLog {
public:
    NotesErrorLog()
    {
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            if (level != tavrin::LogLevel::error || !category.endsWith(QLatin1String("notes"))) return;
            std::lock_guard guard(lines->lock);
            lines->values << line.section(QStringLiteral(" \u2192 "), 1);
        });
    }
    ~NotesErrorLog() { tavrin::TavrinLogger::setSink(std::nullopt); }
    QStringList lines() const
    {
        std::lock_guard guard(m_lines->lock);
        return m_lines->values;
    }

private:
    struct Lines {
        std::mutex lock;
        QStringList values;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

class ContentModelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto &model : m_models) testing_support::waitFor(model->shutdown());
    }

    QString root() const { return QDir(m_temp.path()).filePath(QStringLiteral("data")); }
    QString vaultPath() const { return root() + QStringLiteral("/project-content/vault.orvanecontent"); }

    // A model on the test's folder and keys, on the manual clock unless told otherwise.
    orvane::AppProjectContent &makeModel(std::optional<orvane::AppProjectContentTiming> timing = std::nullopt)
    {
        m_models.push_back(std::make_unique<orvane::AppProjectContent>(QUrl::fromLocalFile(root()), m_keys.store, timing.value_or(m_clock.timing())));
        return *m_models.back();
    }
    // A model that has opened the vault and holds content for `catalogID`.
    orvane::AppProjectContent &openModel(const QUuid &catalogID)
    {
        orvane::AppProjectContent &model = makeModel();
        testing_support::waitFor(model.load());
        EXPECT_TRUE(model.ready());
        model.ensureContent(entryFor(catalogID));
        settle(model);
        return model;
    }
    static orvane::CatalogEntry entryFor(const QUuid &catalogID, const QString &path = QStringLiteral("/work/App/App.xcodeproj"))
    {
        return orvane::CatalogEntry(catalogID, orvane::ProjectContainer(QUrl::fromLocalFile(path)), orvane::CatalogSelection());
    }
    // Waits until the save the last change scheduled now sleeps (a task's body starts on a later turn).
    void saveAsleep(const orvane::AppProjectContent &model)
    {
        EXPECT_TRUE(testing_support::spinUntil([&] { return m_clock.latestDeadline() == m_clock.now() + model.timing().saveDelay; }));
    }
    // Lets the model's pending save run to its end.
    void settle(orvane::AppProjectContent &model)
    {
        if (!model.saving()) return;
        saveAsleep(model);
        m_clock.advance(model.timing().saveDelay);
        EXPECT_TRUE(testing_support::spinUntil([&] { return !model.saving(); }));
    }
    // The vault on disk, opened with the model's key.
    orvane::ProjectContentVault vaultOnDisk() const
    {
        const orvane::SealedEnvelope envelope = orvane::SealedEnvelope::read(fileBytes(vaultPath()));
        return envelope.openVault(*m_keys.store.read(envelope.id));
    }

    QTemporaryDir m_temp;
    CountingKeys m_keys;
    ManualClock m_clock;
    std::vector<std::unique_ptr<orvane::AppProjectContent>> m_models;
};

} // namespace content_testing
