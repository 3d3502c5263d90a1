// Runs the live effects inside a GUI application for the tests.
// `gui-effects-helper TEXT` copies TEXT through the copy effect and prints what the clipboard then
// offers: its formats on the first line, its text after that.
// `gui-effects-helper --reveal ROOT` records a finished run in the data folder ROOT, asks the model to
// reveal its log through the desktop it runs on (the session bus, the display) and prints the message the
// user is then shown on the first line and the log's path on the second.
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "OrvanePresentation/AppModel/ArtifactEffects.h"
#include "OrvanePresentation/AppModel/FileReveal.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {
// Nothing is revealed here.
class NoDesktop final : public orvane::RevealDesktop {
public:
    void showItems(const QStringList &, const QString &, std::function<void(bool)> answered) override { answered(true); }
    bool openUrl(const QUrl &) override { return true; }
};

QCoro::Task<> shutDown(orvane::OrvaneAppModel &model)
{
    co_await model.shutdown();
}

int revealLog(const QString &root)
{
    using namespace orvane;
    QString id;
    {
        SessionStore store(fileLocation(root + QStringLiteral("/sessions"), true), nlohmann::json{{"targetName", "App"}}, false);
        store.appendStream(QStringLiteral("stdout"), "hello\n");
        store.finish(QStringLiteral("exited"));
        id = store.id();
    }
    OrvaneAppModel model(fileLocation(root, true), QMap<QString, QString>{}, AppServices::live());
    model.performArtifactAction(RunArtifactAction::reveal, id);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!model.artifactBusySessionID() && model.artifactFeedback()) QCoreApplication::quit();
    });
    poll.start(10);
    QCoreApplication::exec();
    std::printf("%s\n%s\n", model.artifactFeedback()->message.toUtf8().constData(),
                model.artifactFeedback()->path.value_or(QString()).toUtf8().constData());
    std::fflush(stdout);
    QCoro::waitFor(shutDown(model));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--reveal") return revealLog(QString::fromLocal8Bit(argv[2]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui-effects-helper TEXT | gui-effects-helper --reveal ROOT\n");
        return 2;
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    const auto effects = orvane::ArtifactEffects::live(orvane::FileReveal(std::make_shared<NoDesktop>()));
    effects.copy(QString::fromUtf8(argv[1]));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    std::printf("%s\n%s", data ? data->formats().join(QLatin1Char(',')).toUtf8().constData() : "",
                QGuiApplication::clipboard()->text().toUtf8().constData());
    return 0;
}
