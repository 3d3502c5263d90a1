// The notes of one project in a real window on the system keychain, for the Secret Service tests:
//   content-window-helper type ROOT WORD [hold]  types "Plan " and WORD in bold into a new note; prints
//                                                 "recovery=KEY" and "typed", then quits (flushing) or,
//                                                 with hold, keeps running until killed
//   content-window-helper read ROOT              prints ready, issue, the first note's body and its bold runs
//   content-window-helper unlock ROOT KEY        types KEY into Backup and Recovery and presses Unlock;
//                                                 prints ready and the sheet's result
//   content-window-helper steady ROOT KILL_MS    on a clock of its own, types one key into a new note
//                                                 every 80 ms until KILL_MS, each write the model starts
//                                                 let finish; prints "typed=" and each key's moment, then
//                                                 "ready", and waits to be killed
//   content-window-helper steady-real ROOT       types a key into a new note every 80 ms of the real
//                                                 clock, with the model's own waits, until killed: prints
//                                                 "start=" and, once the model has each key, "key=N AT"
//                                                 (AT: microseconds of the monotonic clock), and "saved=N
//                                                 AT" when a write of N keys has ended
//   content-window-helper retry ROOT             prints ready, issue and whether the keyring is what
//                                                 failed, then "waiting"; after a line on standard input
//                                                 loads again and prints as read does
//   content-window-helper visits ROOT            the Notes and Tasks panes made three times each, as
//                                                 visits to their tabs make them; prints "visited" and
//                                                 waits for a line, then chooses Try Again in the banner,
//                                                 prints "tried" and ready, and waits for a line to quit
#include "Orvane/Notes/ContentRecoverySheet.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"
#include "Orvane/Notes/ProjectNotesEditor.h"
#include "Orvane/Notes/ProjectContentPane.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "Orvane/Components/OvButton.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include "ManualClock.h"

#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <QtCore/QTimer>

#include <chrono>
#include <cstdio>

using namespace orvane;

namespace {

// The one project every run of the helper works on.
const QUuid windowProject = QUuid(QStringLiteral("{6f1c2a52-3d0e-4f57-9a51-0c6b7f0e2b11}"));
// The keys steady typing types, in order.
constexpr auto steadyKeys = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void tell(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

template <typename T>
T finish(platform::ModelTask<T> task)
{
    std::optional<T> result;
    bool done = false;
    [](platform::ModelTask<T> inner, std::optional<T> *out, bool *flag) -> QCoro::Task<> {
        *out = co_await std::move(inner);
        *flag = true;
    }(std::move(task), &result, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *result;
}

void finish(platform::ModelTask<> task)
{
    bool done = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int typeNote(AppProjectContent &content, const QString &word, bool hold)
{
    content.ensureContent(CatalogEntry(windowProject, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj"))),
                                       CatalogSelection()));
    content.addNote(windowProject, QStringLiteral("Plan"), QString(), nullptr);
    ProjectNotesEditor editor(content, [] { return static_cast<QUndoStack *>(nullptr); });
    QObject::connect(&content, &AppProjectContent::vaultChanged, &editor, [&] { editor.update(*content.content(windowProject), QString(), false); });
    editor.update(*content.content(windowProject), QString(), false);
    editor.resize(900, 500);
    editor.show();
    QApplication::setActiveWindow(&editor);
    NoteTextView *text = editor.noteEditor()->textView();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("Plan "));
    text->toggleBold();
    QTest::keyClicks(text, word);
    text->toggleBold();
    tell(QStringLiteral("recovery=") + finish(content.recoveryKey()));
    tell(QStringLiteral("typed"));
    if (hold) {
        // The delayed save ends on its own; the test kills the process after it said so.
        if (!content.saving()) tell(QStringLiteral("saved"));
        QObject::connect(&content, &AppProjectContent::savingChanged, &content, [&content] {
            if (!content.saving()) tell(QStringLiteral("saved"));
        });
        return QApplication::exec();
    }
    // Quitting as the application does: the pending save is flushed first.
    if (!finish(content.save())) return 1;
    finish(content.shutdown());
    tell(QStringLiteral("quit"));
    return 0;
}

int readNote(AppProjectContent &content)
{
    tell(QStringLiteral("ready=") + (content.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    tell(QStringLiteral("issue=") + content.issue().value_or(QStringLiteral("none")));
    const auto project = content.content(windowProject);
    if (!project || project->notes.isEmpty()) return 0;
    const ProjectNote note = project->notes.first();
    tell(QStringLiteral("body=") + note.body);
    QStringList bold;
    const NoteText shown = NoteRichText::attributedString(note);
    for (const NoteRun &run : shown.runs())
        if (run.attributes.bold) bold << run.text;
    tell(QStringLiteral("bold=") + bold.join(QLatin1Char('|')));
    return 0;
}

int unlock(AppProjectContent &content, const QString &key)
{
    ContentRecoverySheet sheet(content, nullptr);
    sheet.show();
    tell(QStringLiteral("entry=") + (sheet.keyField()->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
    sheet.keyField()->setFocus();
    QTest::keyClicks(sheet.keyField(), key);
    QTest::mouseClick(sheet.unlockButton(), Qt::LeftButton);
    while (sheet.busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    tell(QStringLiteral("ready=") + (content.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    tell(QStringLiteral("accepted=") + (sheet.result() == QDialog::Accepted ? QStringLiteral("true") : QStringLiteral("false")));
    finish(content.shutdown());
    return 0;
}

int retry(AppProjectContent &content)
{
    tell(QStringLiteral("ready=") + (content.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    tell(QStringLiteral("issue=") + content.issue().value_or(QStringLiteral("none")));
    tell(QStringLiteral("keyring=") + (content.keyringUnavailable() ? QStringLiteral("true") : QStringLiteral("false")));
    tell(QStringLiteral("waiting"));
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    finish(content.load());
    return readNote(content);
}

bool waitForLine()
{
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

int visits(AppProjectContent &content, const QString &root)
{
    OrvaneAppModel model(QUrl::fromLocalFile(root), QMap<QString, QString>{}, AppServices::live(), OrvaneAppModel::Timing());
    finish(model.open({QStringLiteral("orvane")}));
    if (!model.ready()) return 1;
    WorkspaceNavigation navigation;
    const auto settle = [&content] {
        // What a pane starts runs on later turns.
        for (int turn = 0; turn < 20 || content.loading(); ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    for (int visit = 0; visit < 3; ++visit) {
        for (const bool tasks : {false, true}) {
            ProjectContentPane pane(model, navigation, content, tasks);
            pane.resize(900, 500);
            pane.show();
            settle();
        }
    }
    tell(QStringLiteral("ready=") + (content.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    tell(QStringLiteral("visited"));
    if (!waitForLine()) return 1;
    ProjectContentPane pane(model, navigation, content, false);
    pane.resize(900, 500);
    pane.show();
    settle();
    if (!pane.issueButton()) return 1;
    tell(QStringLiteral("button=") + pane.issueButton()->text());
    // Recorded from before the click: a load the keyring answers at once may begin and end between two
    // looks at loading().
    bool loaded = false;
    const QMetaObject::Connection watching = QObject::connect(&content, &AppProjectContent::loadingChanged, [&] {
        if (!content.loading()) loaded = true;
    });
    QTest::mouseClick(pane.issueButton(), Qt::LeftButton);
    while (!loaded) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(watching);
    settle();
    tell(QStringLiteral("tried"));
    tell(QStringLiteral("ready=") + (content.ready() ? QStringLiteral("true") : QStringLiteral("false")));
    if (!waitForLine()) return 1;
    finish(model.finishOwnedTasks());
    finish(content.shutdown());
    return 0;
}

// Spins the event loop until `done` holds.
template <typename Condition>
void spin(Condition done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Steady typing at 80 ms a key on the model's own clock. Whenever the clock reaches a write the model
// scheduled, the write is let finish before the next key, so what is on disk at the kill is exactly
// what the model had handed to its writes by then, wherever the kill lands in real time.
int steady(AppProjectContent &content, content_testing::ManualClock &clock, int killAt)
{
    using namespace std::chrono_literals;
    content.ensureContent(CatalogEntry(windowProject, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj"))),
                                       CatalogSelection()));
    content.addNote(windowProject, QStringLiteral("Steady"), QString(), nullptr);
    if (!finish(content.save())) return 1;
    ProjectNotesEditor editor(content, [] { return static_cast<QUndoStack *>(nullptr); });
    QObject::connect(&content, &AppProjectContent::vaultChanged, &editor, [&] { editor.update(*content.content(windowProject), QString(), false); });
    editor.update(*content.content(windowProject), QString(), false);
    editor.resize(900, 500);
    editor.show();
    QApplication::setActiveWindow(&editor);
    NoteTextView *text = editor.noteEditor()->textView();
    text->setFocus();
    const QString keys = QString::fromLatin1(steadyKeys);
    const auto moveTo = [&](std::chrono::milliseconds at) {
        while (clock.now() < at) {
            const std::optional<std::chrono::milliseconds> due = clock.latestDeadline();
            const qint64 writes = content.persistCount();
            clock.advance(std::min(at - clock.now(), 10ms));
            if (!due || *due > clock.now()) continue;
            spin([&] { return content.persistCount() > writes; });
            spin([&] { return content.savedRevision() == content.revision() || content.issue(); });
        }
    };
    const std::chrono::milliseconds start = clock.now();
    QString typed;
    QStringList moments;
    for (int key = 0; key < keys.size() && key * 80 <= killAt; ++key) {
        moveTo(start + std::chrono::milliseconds(key * 80));
        const int sleeps = clock.begun();
        QTest::keyClick(text, keys.at(key).toLatin1());
        // The key reaches the model, whose new delayed save sleeps on the clock once the one it replaced
        // has ended (with 80 ms keys it is never due at once).
        spin([&] { return content.content(windowProject)->notes.first().body.size() == key + 1 && clock.begun() > sleeps && clock.sleeping() == 1; });
        typed += keys.at(key);
        moments << QString::number(key * 80);
    }
    moveTo(start + std::chrono::milliseconds(killAt));
    if (content.issue()) tell(QStringLiteral("issue=") + *content.issue());
    tell(QStringLiteral("typed=") + typed);
    tell(QStringLiteral("moments=") + moments.join(QLatin1Char(',')));
    tell(QStringLiteral("ready"));
    return QApplication::exec();
}

qint64 monotonicMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int steadyOnTheRealClock(AppProjectContent &content)
{
    content.ensureContent(CatalogEntry(windowProject, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj"))),
                                       CatalogSelection()));
    content.addNote(windowProject, QStringLiteral("Steady"), QString(), nullptr);
    if (!finish(content.save())) return 1;
    ProjectNotesEditor editor(content, [] { return static_cast<QUndoStack *>(nullptr); });
    QObject::connect(&content, &AppProjectContent::vaultChanged, &editor, [&] { editor.update(*content.content(windowProject), QString(), false); });
    editor.update(*content.content(windowProject), QString(), false);
    editor.resize(900, 500);
    editor.show();
    QApplication::setActiveWindow(&editor);
    NoteTextView *text = editor.noteEditor()->textView();
    text->setFocus();
    const QString keys = QString::fromLatin1(steadyKeys);
    QObject::connect(&content, &AppProjectContent::savedVaultChanged, [&] {
        for (const ProjectContent &saved : content.savedVault().projects)
            if (saved.catalogID == windowProject && !saved.notes.isEmpty())
                tell(QStringLiteral("saved=%1 %2").arg(saved.notes.first().body.size()).arg(monotonicMicroseconds()));
    });
    const qint64 start = monotonicMicroseconds();
    tell(QStringLiteral("start=") + QString::number(start));
    qsizetype typed = 0;
    QTimer typing;
    typing.setTimerType(Qt::PreciseTimer);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        // A key every 80 ms of the real clock, however late this turn came.
        while (typed < keys.size() && typed * 80'000 <= monotonicMicroseconds() - start) {
            QTest::keyClick(text, keys.at(typed).toLatin1());
            ++typed;
            if (content.content(windowProject)->notes.first().body.size() != typed) {
                tell(QStringLiteral("issue=the model does not have key ") + QString::number(typed));
                return;
            }
            tell(QStringLiteral("key=%1 %2").arg(typed).arg(monotonicMicroseconds()));
        }
    });
    typing.start(1);
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.value(0);
    if (arguments.size() < 2) return 2;
    content_testing::ManualClock clock;
    const bool steadyTyping = command == QLatin1String("steady");
    AppProjectContent content(QUrl::fromLocalFile(arguments.at(1)), ContentKeyStore::keychain(),
                              steadyTyping ? clock.timing() : AppProjectContentTiming());
    finish(content.load());
    if (command == QLatin1String("read")) return readNote(content);
    if (command == QLatin1String("unlock") && arguments.size() == 3) return unlock(content, arguments.at(2));
    if (command == QLatin1String("retry")) return retry(content);
    if (command == QLatin1String("visits")) return visits(content, arguments.at(1));
    if (steadyTyping && arguments.size() == 3) {
        if (!content.ready()) {
            tell(QStringLiteral("issue=") + content.issue().value_or(QStringLiteral("none")));
            return 1;
        }
        return steady(content, clock, arguments.at(2).toInt());
    }
    if (command == QLatin1String("steady-real") && arguments.size() == 2) {
        if (!content.ready()) {
            tell(QStringLiteral("issue=") + content.issue().value_or(QStringLiteral("none")));
            return 1;
        }
        return steadyOnTheRealClock(content);
    }
    if (command == QLatin1String("type") && arguments.size() >= 3) {
        if (!content.ready()) {
            tell(QStringLiteral("issue=") + content.issue().value_or(QStringLiteral("none")));
            return 1;
        }
        return typeNote(content, arguments.at(2), arguments.value(3) == QLatin1String("hold"));
    }
    return 2;
}
