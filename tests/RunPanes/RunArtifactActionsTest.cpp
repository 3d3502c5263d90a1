// The log actions of a run and the feedback line, on a real model whose run really failed to build: the
// copy goes to the application's clipboard.
#include "Orvane/Window/WindowFixture.h"

#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/ArtifactFeedback.h"
#include "Orvane/RunPanes/ArtifactSymbolButton.h"
#include "Orvane/RunPanes/RunArtifactActions.h"
#include "Orvane/Window/ElidedLabel.h"

#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace run_artifact_actions_test {

using namespace window_fixture;

// The click is delivered to the widget directly at its centre, so the widget needs a size from its
// layout first; the tests therefore show the widgets before clicking.
void clickOn(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// A run whose build failed: it has its evidence folder and log, and no process.
class ArtifactActionsTest : public WindowTest {
protected:
    // Returns the identifier of the failed run, or an empty string if the model has no active one.
    // The checks inside are non-fatal because the function returns a value, so callers assert that
    // the result is not empty before going on.
    QString failedRun()
    {
        openModel({sampleCopy(QStringLiteral("one"))});
        // The scripted answer must be in place before the build starts: the build command then
        // ends with exit status 65 and an error line, which drives the run to the failed state.
        m_developer.setScenario({{"xcodebuild build", {{"exitStatus", 65}, {"stderr", "error: the build broke\n"}}}});
        EXPECT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
        model->buildAndRun();
        EXPECT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
        return model->activeSessionID().value_or(QString());
    }

    // The widgets in one shown window.
    template <typename... Widgets>
    void showAll(Widgets *...widgets)
    {
        // Adding a widget to the layout makes it a child of the box, so the tests create their
        // widgets with plain new and never delete them. Their pointers stay usable while the page
        // lives.
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        (layout->addWidget(widgets), ...);
        // Keeping the result replaces any earlier page, so widgets shown by a previous call in the
        // same test must no longer be used.
        page = orvane::testing::showOnPage(box, QSize(700, 400));
    }

    // The page goes first because its widgets were constructed on the fixture's model; the base
    // class tears down its own parts only after they are gone.
    void TearDown() override
    {
        page.reset();
        WindowTest::TearDown();
    }

    // Owns the shown page between the call that shows the widgets and the teardown.
    std::unique_ptr<QWidget> page;
};

} // namespace run_artifact_actions_test

using namespace run_artifact_actions_test;

// The home path is replaced wherever it occurs, not just at the start: with home "/home/ana",
// "/home/ana/x/home/ana/y" becomes "~/x~/y". An empty home or "/" must leave the path alone, since
// replacing "/" would turn each separator into a tilde.
TEST(ArtifactFeedbackText, TheHomeFolderIsShownAsTilde)
{
    const std::vector<std::tuple<QString, QString, QString>> cases{
        {"/home/ana/.local/share/Orvane/sessions/a/console.txt", "/home/ana", "~/.local/share/Orvane/sessions/a/console.txt"},
        {"/srv/data/sessions/a/console.txt", "/home/ana", "/srv/data/sessions/a/console.txt"},
        {"/home/ana/x/home/ana/y", "/home/ana", "~/x~/y"},
        {"/home/ana", "/home/ana", "~"},
        {"/var/log/console.txt", "", "/var/log/console.txt"},
        {"/var/log/console.txt", "/", "/var/log/console.txt"},
    };
    for (const auto &[path, home, shown] : cases) EXPECT_EQ(ArtifactFeedback::abbreviatedPath(path, home), shown) << path.toStdString();
}

// The flag selects the prominent form, whose name is the given one unchanged. The small form
// appends the run, "recent-copy-log-path" with "r1" giving "recent-copy-log-path-r1", so that
// buttons for several runs stay distinguishable. The help is the full path when the location is
// known and a general sentence otherwise.
TEST(RunArtifactActionsText, IdentifierAndHelpOfTheCopyButton)
{
    EXPECT_EQ(RunArtifactActions::copyIdentifier(true, QStringLiteral("copy-log-path"), QStringLiteral("r1")), QStringLiteral("copy-log-path"));
    EXPECT_EQ(RunArtifactActions::copyIdentifier(false, QStringLiteral("recent-copy-log-path"), QStringLiteral("r1")),
              QStringLiteral("recent-copy-log-path-r1"));
    EXPECT_EQ(RunArtifactActions::copyIdentifier(false, QStringLiteral("history-copy-log-path"), QStringLiteral("r2")),
              QStringLiteral("history-copy-log-path-r2"));
    EXPECT_EQ(RunArtifactActions::copyHelp(std::nullopt),
              QStringLiteral("Copy the full log path for this run, without exporting or opening the console"));
    EXPECT_EQ(RunArtifactActions::copyHelp(QUrl::fromLocalFile(QStringLiteral("/data/sessions/r1/console.txt"))),
              QStringLiteral("/data/sessions/r1/console.txt"));
}

// Three buttons and three lines share one model, so a single click shows what each is bound to:
// the copied run, another run, or the window as a whole. The order matters: idle state, busy
// state, outcome, dismissal, then moving widgets to another run.
TEST_F(ArtifactActionsTest, CopyLogPathPutsTheRunsLogPathOnTheClipboardAndOnlyThatRunShowsBusy)
{
    const QString run = failedRun();
    ASSERT_FALSE(run.isEmpty());
    // No run was made under this identifier, so the widgets bound to it show what happens when the
    // model has no log location to offer.
    const QString other = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto *prominent = new RunArtifactActions(*model, run, true, QStringLiteral("copy-log-path"));
    auto *small = new RunArtifactActions(*model, run, false, QStringLiteral("recent-copy-log-path"));
    auto *otherSmall = new RunArtifactActions(*model, other, false, QStringLiteral("recent-copy-log-path"));
    // Without a run the line reports the outcome of the latest action. With a run and a false flag
    // it keeps to the log path, as the line below does.
    auto *windowLine = new ArtifactFeedback(*model);
    auto *runLine = new ArtifactFeedback(*model, run, false);
    auto *otherLine = new ArtifactFeedback(*model, other, true);
    showAll(prominent, small, otherSmall, windowLine, runLine, otherLine);

    // The forms: the prominent button with its title and menu, the small one an icon with the run in its name.
    EXPECT_EQ(prominent->copyButton()->objectName(), QStringLiteral("copy-log-path"));
    EXPECT_EQ(prominent->copyButton()->title(), QStringLiteral("Copy Log Path"));
    ASSERT_NE(prominent->menuButton(), nullptr);
    EXPECT_EQ(prominent->menuButton()->objectName(), QStringLiteral("run-log-actions"));
    EXPECT_EQ(prominent->menuButton()->accessibleName(), QStringLiteral("Run log actions"));
    EXPECT_EQ(small->copyButton()->objectName(), QStringLiteral("recent-copy-log-path-") + run);
    EXPECT_TRUE(small->copyButton()->title().isEmpty());
    // The widths are compared rather than fixed, which keeps the check independent of font and
    // style.
    EXPECT_LT(small->copyButton()->sizeHint().width(), prominent->copyButton()->sizeHint().width());
    EXPECT_EQ(small->menuButton(), nullptr);
    EXPECT_EQ(small->copyButton()->accessibleName(), QStringLiteral("Copy Log Path"));
    // With no location known for this run, the tooltip falls back to the general sentence instead
    // of a path.
    EXPECT_EQ(otherSmall->copyButton()->toolTip(), QString::fromLatin1(RunArtifactActions::genericCopyHelp));
    // A registered run knows its log before any action; a run the model does not know has no line.
    ASSERT_TRUE(model->artifactLocation(run));
    EXPECT_EQ(runLine->shown(), ArtifactFeedback::Shown::logPath);
    EXPECT_EQ(otherLine->shown(), ArtifactFeedback::Shown::nothing);
    EXPECT_FALSE(otherLine->isVisible());
    EXPECT_EQ(windowLine->shown(), ArtifactFeedback::Shown::nothing);

    // Known text on the clipboard ensures that the path found later was put there by this action
    // and not left over from an earlier test.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The busy checks below have to come before the wait for feedback, because by then the buttons
    // are expected to be enabled again.
    clickOn(prominent->copyButton());
    // At once: this run's buttons are busy, the other run's stays enabled.
    EXPECT_TRUE(prominent->busy());
    EXPECT_FALSE(prominent->copyButton()->isEnabled());
    EXPECT_TRUE(prominent->copyButton()->workingMark()->isVisible());
    // The small button belongs to the same run, so it is blocked too, although another widget was
    // clicked.
    EXPECT_FALSE(small->copyButton()->isEnabled());
    EXPECT_TRUE(otherSmall->copyButton()->isEnabled());
    EXPECT_FALSE(otherSmall->copyButton()->workingMark()->isVisible());
    EXPECT_TRUE(prominent->menuButton()->isEnabled());

    ASSERT_TRUE(spinUntil([&] { return model->artifactFeedback().has_value(); }));
    // The wait ends as soon as the model holds feedback; this lets events still queued for the
    // widgets be handled before their state is read.
    QCoreApplication::processEvents();
    // A copy, not a reference: dismissing empties the model's value, and the path is still
    // compared after that.
    const ArtifactActionFeedback feedback = *model->artifactFeedback();
    ASSERT_TRUE(feedback.path);
    EXPECT_EQ(clipboardText(), *feedback.path);
    // The clipboard receives the full path. The shortened form with a tilde is for display in the
    // run's line, whose tooltip keeps the full path.
    EXPECT_EQ(clipboardText(), filePath(*model->artifactLocation(run)));
    // Either ending is accepted, so the test does not fix which of the two log forms the run has.
    EXPECT_TRUE(clipboardText().endsWith(QStringLiteral(".txt")) || clipboardText().endsWith(QStringLiteral(".jsonl")));
    EXPECT_TRUE(prominent->copyButton()->isEnabled());
    EXPECT_FALSE(prominent->copyButton()->workingMark()->isVisible());
    EXPECT_EQ(prominent->copyButton()->toolTip(), *feedback.path);

    // The window's line shows the outcome; the run's own line stays the path; the other run's shows nothing.
    ASSERT_EQ(windowLine->shown(), ArtifactFeedback::Shown::feedback);
    EXPECT_EQ(windowLine->messageLabel()->text(), QStringLiteral("Log path copied"));
    // Plain text format makes the label show the message literally, with no part of it read as
    // markup.
    EXPECT_EQ(windowLine->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(windowLine->statusSymbol()->symbol(), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(windowLine->messageLabel()->palette().color(QPalette::WindowText), OvTheme::current().success());
    EXPECT_EQ(windowLine->pathLabel()->fullText(), *feedback.path);
    EXPECT_TRUE(windowLine->issueLabels().isEmpty());
    EXPECT_EQ(runLine->shown(), ArtifactFeedback::Shown::logPath);
    EXPECT_EQ(runLine->logPathLabel()->fullText(), ArtifactFeedback::abbreviatedPath(*feedback.path, QDir::homePath()));
    EXPECT_EQ(runLine->logPathLine()->toolTip(), *feedback.path);
    EXPECT_EQ(otherLine->shown(), ArtifactFeedback::Shown::nothing);

    // The dismiss control clears it.
    EXPECT_EQ(windowLine->dismissButton()->accessibleName(), QStringLiteral("Dismiss log feedback"));
    clickOn(windowLine->dismissButton());
    EXPECT_FALSE(model->artifactFeedback());
    EXPECT_EQ(windowLine->shown(), ArtifactFeedback::Shown::nothing);
    EXPECT_FALSE(windowLine->isVisible());

    // One instance follows another run.
    otherLine->setSessionID(run);
    // This line was made with the status flag set, but the feedback has just been dismissed, so
    // the path is what remains to show.
    EXPECT_EQ(otherLine->shown(), ArtifactFeedback::Shown::logPath);
    otherSmall->setSessionID(run);
    // Name and tooltip must both follow the new run; a stale name would make lookups by object
    // name find the wrong run's button.
    EXPECT_EQ(otherSmall->copyButton()->objectName(), QStringLiteral("recent-copy-log-path-") + run);
    EXPECT_EQ(otherSmall->copyButton()->toolTip(), *feedback.path);
}

// Both menu entries run against the same failed run, one after the other, so the second has to be
// told apart from the feedback the first leaves behind.
TEST_F(ArtifactActionsTest, TheMenuCopiesTheRunContextAndRevealsTheLog)
{
    const QString run = failedRun();
    ASSERT_FALSE(run.isEmpty());
    auto *actions = new RunArtifactActions(*model, run, true, QStringLiteral("copy-log-path"));
    auto *windowLine = new ArtifactFeedback(*model);
    showAll(actions, windowLine);

    // Opens the menu, triggers the entry with the given title and returns all titles seen. The
    // loop goes on after a match so that the list is complete, and an empty list means that no
    // menu opened. The popup is looked up after the click returns, so this relies on a menu that
    // opens without blocking.
    const auto choose = [&](const QString &title) {
        QStringList shown;
        clickOn(actions->menuButton());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return shown;
        for (QAction *item : menu->actions()) {
            shown << item->text();
            if (item->text() == title) item->trigger();
        }
        menu->close();
        return shown;
    };

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(choose(QStringLiteral("Copy Run Context")), (QStringList{"Copy Run Context", "Reveal Log in File Manager"}));
    ASSERT_TRUE(spinUntil([&] { return model->artifactFeedback().has_value(); }));
    ASSERT_TRUE(model->artifactFeedback()->path);
    EXPECT_EQ(model->artifactFeedback()->message, QStringLiteral("Run context copied"));
    // The context is a longer text; it is enough that it names the log with the same path that the
    // feedback reports.
    EXPECT_TRUE(clipboardText().contains(QStringLiteral("Log to inspect: ") + *model->artifactFeedback()->path)) << clipboardText().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(windowLine->messageLabel()->text(), QStringLiteral("Run context copied"));

    // Revealing goes to the file manager; here a recorder stands in for it.
    std::vector<QUrl> revealed;
    // Starts from the live effects and replaces just the revealing, so the other actions work as
    // before. The recorder answers true at once, which lets the action report success without
    // opening a file manager.
    ArtifactEffects effects = ArtifactEffects::live();
    effects.reveal = [&revealed](const QUrl &file, std::function<void(bool)> answered) {
        revealed.push_back(file);
        answered(true);
    };
    model->setArtifactEffects(effects);
    choose(QStringLiteral("Reveal Log in File Manager"));
    // Feedback from the copy is still present, so waiting for any feedback would end too early;
    // the message identifies the new one.
    ASSERT_TRUE(spinUntil([&] { return model->artifactFeedback() && model->artifactFeedback()->message == QLatin1String("Log revealed in Finder"); }));
    // Exactly one call is expected, so a trigger that ran the action twice would fail here.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(filePath(revealed.front()), *model->artifactFeedback()->path);
}

// Follows a failing action from the click to the dismissal. No run is started, since the
// identifier alone makes the action fail.
TEST_F(ArtifactActionsTest, AFeedbackWithProblemsShowsThemInTheWarningColourUntilDismissed)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    // A run identifier the model cannot use: the action fails before any file work.
    const QString bad = QStringLiteral("../outside");
    auto *actions = new RunArtifactActions(*model, bad, false, QStringLiteral("history-copy-log-path"));
    auto *windowLine = new ArtifactFeedback(*model);
    // Bound to the very run that fails, but made without the status, so its silence comes from the
    // flag and not from a different run.
    auto *hidden = new ArtifactFeedback(*model, bad, false);
    showAll(actions, windowLine, hidden);
    clickOn(actions->copyButton());
    ASSERT_TRUE(spinUntil([&] { return model->artifactFeedback().has_value(); }));
    QCoreApplication::processEvents();
    const ArtifactActionFeedback feedback = *model->artifactFeedback();
    EXPECT_EQ(feedback.message, QStringLiteral("Cannot prepare run log"));
    ASSERT_EQ(feedback.issues.size(), 1);
    ASSERT_EQ(windowLine->shown(), ArtifactFeedback::Shown::feedback);
    EXPECT_EQ(windowLine->statusSymbol()->symbol(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(windowLine->messageLabel()->palette().color(QPalette::WindowText), OvTheme::current().warning());
    // The action failed before it had a log, so there is no path to show beside the message.
    EXPECT_FALSE(windowLine->pathLabel()->isVisible());
    ASSERT_EQ(windowLine->issueLabels().size(), 1);
    EXPECT_EQ(windowLine->issueLabels().first()->text(), feedback.issues.first());
    EXPECT_EQ(windowLine->issueLabels().first()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(windowLine->issueLabels().first()->isVisible());
    EXPECT_EQ(windowLine->issueLabels().first()->palette().color(QPalette::WindowText), OvTheme::current().warning());
    // Never in a line made without the status.
    EXPECT_EQ(hidden->shown(), ArtifactFeedback::Shown::nothing);
    // It stays: the clearing the window asks for leaves a feedback with problems in place.
    model->scheduleFeedbackClear(feedback.id);
    QCoreApplication::processEvents();
    // Compares the whole value, so the feedback must be unchanged and not merely present.
    EXPECT_EQ(model->artifactFeedback(), feedback);
    // After the automatic clearing has left it in place, dismissing by hand must still remove the
    // feedback from both the model and the line.
    clickOn(windowLine->dismissButton());
    EXPECT_FALSE(model->artifactFeedback());
    EXPECT_EQ(windowLine->shown(), ArtifactFeedback::Shown::nothing);
}
