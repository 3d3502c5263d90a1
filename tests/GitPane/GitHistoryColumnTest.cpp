// The history column: the delayed search through the real model, the local filter, the status line,
// highlighting, the row texts and the copy actions.
#include "GitPaneFixture.h"

#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/GitPane/GitHistoryColumn.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QLineEdit>

namespace git_history_column_test {

using namespace git_pane_fixture;

// Each commit built here has the same identifier and author, so tests that need several of them
// can tell them apart only by subject or date.
GitCommit commitWith(const QString &subject, const QString &date = QStringLiteral("2020-05-01T10:00:00Z"))
{
    return GitCommit{QStringLiteral("0123456789abcdef0123456789abcdef01234567"), QStringLiteral("0123456"), QStringLiteral("Ana"), date, subject, QString()};
}

class GitHistoryTest : public GitPaneTest {
protected:
    // Makes a repository with two commits, "Initial commit" and then "Fix the build", and shows
    // its history. A test must set `historySearchDelay` and `pauses` before calling this, because
    // `openPane` copies them into the Git model's timing. A failed ASSERT leaves only this method,
    // not the test that called it.
    void open()
    {
        const QString app = container(QStringLiteral("App"));
        commitAll(QStringLiteral("App"));
        repos.commitFile(folder(QStringLiteral("App")), QStringLiteral("fix.txt"), "fix\n", QStringLiteral("Fix the build"));
        openPane({app});
        ASSERT_TRUE(read());
        pane->setSection(QStringLiteral("History"));
        // Drops the requests of the first read, so that `queries` reports only what a test causes
        // afterwards.
        requests->clear();
    }
    GitHistoryColumn *column() const { return pane->historyColumn(); }
    QLineEdit *field() const { return column()->searchField(); }
    // Lists the history query of each status request in the order sent. A plain refresh adds an
    // empty entry too, so the tests that count entries rely on the fixture's 60 s refresh interval
    // to keep periodic reads out.
    QStringList queries() const
    {
        QStringList all;
        for (const GitRequest &request : sent(GitOperation::status)) all.push_back(request.historyQuery);
        return all;
    }
};

TEST_F(GitHistoryTest, ThreeKeystrokes100MillisecondsApartStartOneSearchAfterThePause)
{
    // The pauses run on the test's clock, so the keystrokes are 100 ms apart however slowly the machine
    // runs. The pause is shorter than the time from the first keystroke to the search, so only a pause
    // that starts again with each keystroke passes.
    historySearchDelay = 600ms;
    // Must be set before `open`; while it is null, the model is left on real timers.
    pauses = std::make_shared<ManualPauses>();
    open();
    EXPECT_EQ(column()->status()->text(), QStringLiteral("2 commits"));
    requests->clear();
    field()->setFocus();
    QTest::keyClick(field(), Qt::Key_F);
    EXPECT_TRUE(column()->spinner()->isVisibleTo(pane));
    pauses->advance(100ms);
    QTest::keyClick(field(), Qt::Key_I);
    pauses->advance(100ms);
    QTest::keyClick(field(), Qt::Key_X);
    EXPECT_EQ(shown().historyQuery, QStringLiteral("fix"));
    EXPECT_EQ(column()->status()->text(), QStringLiteral("1 matching commit")) << "the list narrows at once";
    // `ManualPauses` keeps replaced pauses until they end. The keystrokes came at 0, 100 and 200
    // ms, so the three pending pauses end at 600, 700 and 800 ms.
    EXPECT_EQ(pauses->pending.size(), 3u) << "each keystroke starts the pause again";

    // The first keystrokes' pauses have passed, the last one's has not.
    pauses->advance(historySearchDelay - 1ms);
    EXPECT_FALSE(shown().refreshing);
    EXPECT_TRUE(queries().isEmpty()) << "the search waits a whole pause after the last keystroke";
    pauses->advance(1ms);
    EXPECT_TRUE(shown().refreshing);
    // The state says refreshing before the request is sure to have reached the log, so the test
    // waits for the entry itself.
    ASSERT_TRUE(spinUntil([&] { return !queries().isEmpty(); }));
    ASSERT_TRUE(read());
    EXPECT_TRUE(pauses->pending.empty());
    EXPECT_EQ(queries(), QStringList{QStringLiteral("fix")}) << "one search for the three keystrokes";
    EXPECT_FALSE(column()->spinner()->isVisibleTo(pane));
}

TEST_F(GitHistoryTest, ReturnAndClearingSearchAtOnce)
{
    // Real timers run here, and the pause is long enough that a request arriving soon after Return
    // cannot come from the pause ending.
    historySearchDelay = 60s;
    open();
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("fix"));
    EXPECT_TRUE(queries().isEmpty());
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return queries().size() == 1; }));
    EXPECT_EQ(queries(), QStringList{QStringLiteral("fix")});
    ASSERT_TRUE(read());

    ASSERT_TRUE(column()->clearButton()->isVisibleTo(pane));
    QTest::mouseClick(column()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(shown().historyQuery, QString());
    // The log still holds the search for "fix", so the read caused by clearing is the second
    // entry, and its query is empty.
    ASSERT_TRUE(spinUntil([&] { return queries().size() == 2; }));
    EXPECT_EQ(queries().last(), QString());
    EXPECT_FALSE(column()->clearButton()->isVisibleTo(pane));
}

TEST_F(GitHistoryTest, CopyIdentifierPutsTheFullIdentifierOnTheClipboard)
{
    open();
    // Taken as a copy because `shown` returns a temporary state; a reference into its snapshot
    // would dangle after this statement.
    const GitCommit newest = shown().snapshot->commits.first();
    // A known text that neither action writes, so the check after the first action cannot pass on
    // what the clipboard held earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const QModelIndex row = column()->list()->find(QStringLiteral("git-commit-") + newest.id);
    ASSERT_TRUE(row.isValid());
    const QList<OvMenuOption> menu = column()->list()->contextMenu(row);
    // Stops the test on another size, because the lines below index both options.
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0].title, QStringLiteral("Copy Identifier"));
    menu[0].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), newest.id);
    menu[1].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Fix the build"));

    // A click selects the commit and the review area loads it.
    column()->list()->scrollTo(row);
    QTest::mouseClick(column()->list()->viewport(), Qt::LeftButton, {}, column()->list()->visualRect(row).center());
    EXPECT_EQ(shown().selection, GitSelection::commitOf(newest.id));
}

TEST(GitHistoryColumnTexts, StatusLines)
{
    struct Case {
        qsizetype visible, all;
        QString query, text;
    };
    // The wording follows the exact count of visible commits: 60 without a query and 80 with one
    // mean that the list was cut at its limit. So 59 and 79 give plain counts, and so does 85 with
    // a query. A query of only spaces counts as none, which is why it gives "No commits yet." and
    // not the text for a failed search.
    for (const Case &c : {Case{60, 60, QString(), QStringLiteral("Showing the latest 60 commits.")}, Case{59, 59, QString(), QStringLiteral("59 commits")},
                          Case{1, 1, QString(), QStringLiteral("1 commit")}, Case{0, 0, QString(), QStringLiteral("No commits yet.")},
                          Case{0, 0, QStringLiteral("  "), QStringLiteral("No commits yet.")},
                          Case{80, 80, QStringLiteral("fix"), QStringLiteral("Showing the first 80 matches.")},
                          Case{79, 80, QStringLiteral("fix"), QStringLiteral("79 matching commits")},
                          Case{85, 85, QStringLiteral("fix"), QStringLiteral("85 matching commits")},
                          Case{1, 3, QStringLiteral("fix"), QStringLiteral("1 matching commit")},
                          Case{0, 3, QStringLiteral("fix"), QStringLiteral("No commits match this search.")}})
        EXPECT_EQ(GitHistoryColumn::statusLine(c.visible, c.all, c.query), c.text) << c.visible << " " << c.all;
}

TEST(GitHistoryColumnTexts, TheFilterIgnoresCaseOnlyAndTheHighlightAlsoDiacritics)
{
    const QList<GitCommit> commits{commitWith(QStringLiteral("fix the build")), commitWith(QStringLiteral("Café opens"))};
    // The spaces around the query are trimmed before matching, so " FIX " finds "fix the build".
    EXPECT_EQ(GitHistoryColumn::visibleCommits(commits, QStringLiteral(" FIX ")).size(), 1);
    // The local filter keeps é and e apart, so this finds nothing, while "CAFÉ" below differs from
    // the subject only in case and matches.
    EXPECT_EQ(GitHistoryColumn::visibleCommits(commits, QStringLiteral("cafe")).size(), 0);
    EXPECT_EQ(GitHistoryColumn::visibleCommits(commits, QStringLiteral("CAFÉ")).size(), 1);

    using Ranges = QList<std::pair<qsizetype, qsizetype>>;
    // Each range is a start and a length in the original text, not in a folded form of it.
    struct Case {
        QString text, query;
        Ranges ranges;
    };
    for (const Case &c : {Case{QStringLiteral("Abcab"), QStringLiteral("a"), {}}, Case{QStringLiteral("Abcab"), QStringLiteral("ab"), {{0, 2}, {3, 2}}},
                          Case{QStringLiteral("aaa"), QStringLiteral("aa"), {{0, 2}}}, Case{QStringLiteral("Café au lait"), QStringLiteral("cafe"), {{0, 4}}},
                          Case{QStringLiteral("Cafe\u0301!"), QStringLiteral("cafe"), {{0, 5}}},
                          Case{QStringLiteral("Cafe\u0301!"), QStringLiteral("caf"), {{0, 3}}},
                          Case{QStringLiteral("Big cafe"), QStringLiteral(" CAFÉ "), {{4, 4}}}})
        EXPECT_EQ(GitHistoryRow::highlights(c.text, c.query), c.ranges) << c.text.toStdString() << " / " << c.query.toStdString();
}

TEST(GitHistoryColumnTexts, BodyPreviewAndDates)
{
    EXPECT_EQ(GitHistoryRow::bodyPreview(QStringLiteral("\n  \n\t\n")), QString());
    // Carriage returns, the line separator U+2028 and blank lines all end up as one space between
    // the words.
    EXPECT_EQ(GitHistoryRow::bodyPreview(QStringLiteral(" one\r\ntwo \u2028\n three")), QStringLiteral("one two three"));

    // A date that cannot be parsed gives no date texts, and the tool tip then shows the raw
    // string.
    const GitCommit raw = commitWith(QStringLiteral("Subject"), QStringLiteral("yesterday"));
    EXPECT_EQ(GitHistoryRow::dateTexts(raw, QDate(2020, 6, 1)), std::nullopt);
    GitHistoryModel model;
    model.setCommits({raw}, std::nullopt, QString());
    EXPECT_EQ(model.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("yesterday"));
    EXPECT_EQ(model.index(0).data(GitListRoles::identifier).toString(), QStringLiteral("git-commit-") + raw.id);

    const GitCommit dated = commitWith(QStringLiteral("Subject"), QStringLiteral("2020-05-01T12:00:00Z"));
    // The day is shown in local time, so the expected date is converted as well: noon UTC on May 1
    // is already May 2 in a zone 13 hours ahead.
    const QDate local = QDateTime(QDate(2020, 5, 1), QTime(12, 0), Qt::UTC).toLocalTime().date();
    // The second argument stands for today. A commit from the same year leaves the year out, and
    // one seen from 2024 must name 2020.
    const std::optional<GitHistoryRow::DateTexts> thisYear = GitHistoryRow::dateTexts(dated, QDate(2020, 12, 1));
    ASSERT_TRUE(thisYear);
    EXPECT_EQ(thisYear->day, QLocale::system().toString(local, QStringLiteral("MMM d")));
    EXPECT_FALSE(thisYear->time.isEmpty());
    EXPECT_TRUE(GitHistoryRow::dateTexts(dated, QDate(2024, 1, 1))->day.contains(QStringLiteral("2020")));
    // An empty subject still leaves its place in the label, which therefore starts with the comma.
    EXPECT_TRUE(GitHistoryRow::accessibleLabel(commitWith(QString())).startsWith(QStringLiteral(", Ana, ")));
}

} // namespace git_history_column_test
