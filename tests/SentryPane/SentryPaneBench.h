#pragma once
// The Crashes pane's pieces over a real Sentry model and the Sentry stand-in: the Sample selected in a
// real application model, links built with their own names, and a credential store whose save can be
// held, so a sign-in stays in its finishing step until the test lets it go.
#include "Orvane/SentryPane/SentryPane.h"

#include "../Orvane/Window/WindowFixture.h"
#include "SentryModelFixture.h"

#include <QtWidgets/QApplication>

#include <atomic>

namespace sentry_pane_bench {

using namespace orvane;
using namespace sentry_model;

inline SentryOrganization organization(const char *id, const char *slug, const char *name, QUrl web)
{
    return SentryOrganization{QString::fromLatin1(id), QString::fromLatin1(slug), QString::fromLatin1(name),
                              QUrl(QStringLiteral("https://us.") + SentryOAuthConfiguration::serviceDomain()), std::move(web)};
}

// A link of the stand-in's organisation "acme" with the project's own name.
inline SentryProjectLink named(const char *projectID, const char *slug, const char *name, QString connection = QStringLiteral("42"))
{
    return SentryProjectLink{std::move(connection), acme(),
                             SentryProject{QString::fromLatin1(projectID), QString::fromLatin1(slug), QString::fromLatin1(name), std::nullopt}};
}

class SentryPaneBenchTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        *saveGate = true;
        host.reset();
        WindowTest::TearDown();
    }

    // The Sample selected (or no project) and the Sentry model, with a saved account when asked; the
    // store's saves wait while `saveGate` is false.
    AppSentry &openSentry(bool withProject, bool signedIn)
    {
        openModel(withProject ? QStringList{sampleCopy(QStringLiteral("Sample"))} : QStringList{});
        if (signedIn) bench.store.save(bench.signIn(user("42", "ada@example.test")));
        bench.store.save = [inner = bench.store.save, gate = saveGate](const SentryCredential &credential) {
            while (!*gate) QThread::msleep(2);
            inner(credential);
        };
        return bench.make();
    }
    void showPane()
    {
        host.reset();
        pane = new SentryPane(*model, navigation, *bench.model, SentryPaneTiming{std::chrono::hours(1)});
        host = orvane::testing::showOnPage(pane, QSize(1100, 640));
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
    }
    QUuid project() const { return *model->selectedProjectID(); }
    template <typename T = QWidget>
    T *child(const QString &name) const { return pane->findChild<T *>(name); }

    Bench bench;
    std::shared_ptr<std::atomic<bool>> saveGate = std::make_shared<std::atomic<bool>>(true);
    SentryPane *pane = nullptr;
    std::unique_ptr<QWidget> host;
};

} // namespace sentry_pane_bench
