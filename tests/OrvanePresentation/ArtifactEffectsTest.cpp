/*
 * Checks that the live effects hand a reveal to the given desktop and put copied text on the
 * clipboard as plain text. The reveal runs in this process against a recording desktop. The
 * clipboard needs a QGuiApplication, which this process must not have, so that part runs in a
 * helper program whose output is collected and compared.
 */
#include "OrvanePresentation/AppModel/ArtifactEffects.h"
#include "OrvanePresentation/AppModel/FileReveal.h"

#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QProcessEnvironment>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

class RecordingDesktop final : public RevealDesktop {
public:
    // Answers at once with success, before the call returns, so a test can check `shown` without
    // an event loop.
    void showItems(const QStringList &uris, const QString &, std::function<void(bool)> answered) override
    {
        shown.push_back(uris);
        answered(true);
    }
    bool openUrl(const QUrl &) override { return true; }
    QList<QStringList> shown;
};

struct Finished {
    int status = -1;
    QByteArray out;
};

Finished runHelper(const QStringList &arguments)
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) environment.insert(name, system.value(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The output handler holds shared ownership of the buffer and its lock, so both stay valid
    // however long the process object keeps the handler.
    auto collected = std::make_shared<Finished>();
    auto lock = std::make_shared<std::mutex>();
    auto process = ManagedProcess::start(QStringLiteral(GUI_EFFECTS_HELPER_PATH), arguments, QDir::tempPath(), environment,
                                         [collected, lock](const QString &stream, const QByteArray &chunk) {
                                             std::lock_guard guard(*lock);
                                             if (stream == QLatin1String("stdout")) collected->out.append(chunk);
                                         });
    process->closeInput();
    const int status = process->wait(60.0);
    // The handler may append from another thread, so the copy is made under the same lock.
    std::lock_guard guard(*lock);
    Finished result = *collected;
    result.status = status;
    return result;
}

} // namespace

TEST(ArtifactEffects, LiveRevealGoesThroughTheGivenReveal)
{
    auto desktop = std::make_shared<RecordingDesktop>();
    const ArtifactEffects effects = ArtifactEffects::live(FileReveal(desktop));
    effects.reveal(QUrl::fromLocalFile(QStringLiteral("/data/sessions/a b/console.txt")), {});
    // The local path arrives as an encoded file URI: the space in "a b" becomes %20.
    EXPECT_EQ(desktop->shown, QList<QStringList>{{QStringLiteral("file:///data/sessions/a%20b/console.txt")}});
}

TEST(ArtifactEffects, LiveCopyDoesNothingOutsideAGuiApplication)
{
    // Precondition of the test: the cast gives null both for a plain core application and for none
    // at all.
    ASSERT_EQ(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), nullptr);
    // Reaching for a clipboard here would crash.
    ArtifactEffects::live(FileReveal(std::make_shared<RecordingDesktop>())).copy(QStringLiteral("text"));
}

TEST(ArtifactEffects, LiveCopyPutsPlainTextOnTheClipboardOfAGuiApplication)
{
    // Non-ASCII letters and a line break show that encoding and line ends survive the clipboard.
    const QString text = QStringLiteral("/data/sessions/Ünï/console.txt\nsecond line");
    const Finished finished = runHelper({text});
    ASSERT_EQ(finished.status, 0);
    EXPECT_EQ(QString::fromUtf8(finished.out), QStringLiteral("text/plain\n") + text);
}
