// The tab controllers and their registry over a terminals model with scripted services, with real
// views offscreen.
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalInputBridge.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Terminals/TerminalsFixture.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>

using namespace orvane;

namespace {

// Drives a tab's terminal controller from three sides: bytes pushed through the model's output
// sink, direct calls on the controller, and input or resizing on its view. The results are read
// back from the model's marks, issue and grid size. A test calls open() first, because the model,
// registry and tab do not exist before it; output() then feeds one chunk and returns once the view
// and the posted answers are through. Output belongs to a numbered generation, and two tests check
// that reports of an older one change nothing.
class TerminalViews : public terminalsmodel::TerminalsModelTest {
protected:
    std::unique_ptr<TerminalViewRegistry> registry;
    QUuid tabID;

    void open()
    {
        makeModel(true, false);
        registry = std::make_unique<TerminalViewRegistry>(*model);
        tabID = *model->openTab(terminalsmodel::shellProfile(), app, std::nullopt, std::nullopt);
        settle();
    }
    // The base teardown runs while the registry still exists, and the registry goes afterwards.
    // Resetting it first would take it away from under whatever the base still has to finish.
    void TearDown() override
    {
        TerminalsModelTest::TearDown();
        registry.reset();
    }
    // Feeds output through the tab's sink as the host would, and lets the view and posts finish.
    void output(AppTerminals::OutputSink &sink, const QByteArray &bytes)
    {
        // The completion writes to this local, so it has to run before output() returns. The two
        // waits below see to that, and the last check proves it.
        bool done = false;
        sink(bytes, [&] { done = true; });
        // controller() creates a controller when the tab has none. The view must finish the bytes
        // first, so that the answers it posts are there for settle() to deliver.
        registry->controller(tabID).view().waitUntilIdle();
        settle();
        EXPECT_TRUE(done) << "the completion of the chunk";
    }
};

} // namespace

TEST_F(TerminalViews, OneControllerPerTabUntilItsViewIsReleased)
{
    open();
    AgentTerminalController *first = &registry->controller(tabID);
    EXPECT_EQ(&registry->controller(tabID), first);
    EXPECT_EQ(first->view().objectName(), QStringLiteral("agent-terminal-") + tabID.toString(QUuid::WithoutBraces).toUpper());
    // Releasing the view in the model also drops the controller from the registry. existing()
    // looks without creating, so it can show the gap that controller() would fill.
    model->releaseView(tabID);
    EXPECT_EQ(registry->existing(tabID), nullptr);
    const QUuid other = QUuid::createUuid();
    model->endOutput(other);
    EXPECT_EQ(registry->existing(other), nullptr) << "endOutput creates none";
    EXPECT_NE(&registry->controller(tabID), nullptr);
    EXPECT_EQ(registry->controller(tabID).view().lineText(0), QString()) << "a new, empty view";
}

TEST_F(TerminalViews, AProgressAnswerOfAnEarlierGenerationIsDropped)
{
    open();
    AgentTerminalController &controller = registry->controller(tabID);
    AppTerminals::OutputSink sink = model->prepareOutput(tabID);
    output(sink, "\x1b]9;4;1;50\x07");
    EXPECT_TRUE(model->isWorking(tabID));
    output(sink, "\x1b]9;4;0\x07");
    EXPECT_FALSE(model->isWorking(tabID));

    controller.resetOutputState();
    sink = model->prepareOutput(tabID);
    // The number follows from the calls so far (prepareOutput, resetOutputState, prepareOutput),
    // so another call that begins a generation before this point would shift it. The test stops
    // here if it is off, as the rest speaks of 4 and 5.
    ASSERT_EQ(controller.outputGeneration(), 4);
    // The answer is posted by generation 4's sink; generation 5 begins before it arrives.
    bool done = false;
    AppTerminals::OutputSink late = sink;
    late("\x1b]9;4;1;50\x07", [&] { done = true; });
    // Has to come before the wait. If the view were drained first, the answer would arrive while
    // generation 4 is still current and mark the tab as working, just as the first chunk of this
    // test does.
    model->endOutput(tabID);
    controller.view().waitUntilIdle();
    settle();
    EXPECT_EQ(controller.outputGeneration(), 5);
    EXPECT_FALSE(model->isWorking(tabID));
}

TEST_F(TerminalViews, ProgramStatusListsGiveTheStatusAndTheMarks)
{
    open();
    AgentTerminalController &controller = registry->controller(tabID);
    // No tab is viewed, so the attention marks below are those of a tab the user is not looking
    // at.
    model->view(std::nullopt);
    controller.feedStamp()->set(controller.outputGeneration()); // as after output of this generation
    int published = 0;
    QObject::connect(&controller, &AgentTerminalController::reportedStatusChanged, [&] { ++published; });
    using State = TerminalEmulatorView::ProgramStatus::State;
    // One list of program states with what it must lead to: the status text and the two marks,
    // which are derived separately.
    struct Row {
        const char *name;
        QList<TerminalEmulatorView::ProgramStatus> list;
        std::optional<QString> status;
        bool working;
        bool attention;
    };
    // One status is picked from the whole list: blocked wins over working and error over done. The
    // marks do not follow that choice: "blocked and working" reads "Needs Input" yet still counts
    // as working. Neighbouring rows differ in status, so each first call has a change to publish.
    // The empty row stays last, because the check after the loop expects no status.
    const std::vector<Row> rows = {
        {"blocked and working", {{QStringLiteral("a"), State::blocked}, {QStringLiteral("b"), State::working}}, QStringLiteral("Needs Input"), true, true},
        {"error and done", {{QStringLiteral("a"), State::error}, {QStringLiteral("b"), State::done}}, QStringLiteral("Agent Error"), false, false},
        {"working", {{QStringLiteral("a"), State::working}}, QStringLiteral("Working"), true, false},
        {"empty", {}, std::nullopt, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        published = 0;
        controller.statusListChanged(row.list);
        // The same list again must not publish a second time.
        controller.statusListChanged(row.list);
        EXPECT_EQ(controller.reportedStatus(), row.status);
        EXPECT_EQ(published, 1) << "a repeated list publishes once";
        EXPECT_EQ(model->isWorking(tabID), row.working);
        EXPECT_EQ(model->needsAttention(tabID), row.attention);
    }
    // A list that belongs to an earlier generation's output is ignored.
    controller.feedStamp()->set(controller.outputGeneration() - 1);
    controller.statusListChanged({{QStringLiteral("a"), State::blocked}});
    EXPECT_EQ(controller.reportedStatus(), std::nullopt);

    // Through the view: a notification blocks, typing clears it; the exit notice clears all.
    AppTerminals::OutputSink sink = model->prepareOutput(tabID);
    // This text notification uses the same escape number as the progress reports, but without the
    // 4 that marks those, and it is taken as a request for input.
    output(sink, "\x1b]9;Needs you\x07");
    EXPECT_EQ(controller.reportedStatus(), QStringLiteral("Needs Input"));
    EXPECT_TRUE(model->needsAttention(tabID));
    // The paste stands in for typing: it is input to the program, so the status and the attention
    // mark go together.
    controller.view().pasteText(QStringLiteral("y"));
    settle();
    EXPECT_EQ(controller.reportedStatus(), std::nullopt);
    EXPECT_FALSE(model->needsAttention(tabID));
}

TEST_F(TerminalViews, BellsLinksAndClipboardWritesTakeTheSafeForms)
{
    open();
    model->view(std::nullopt);
    AgentTerminalController &controller = registry->controller(tabID);
    int beeps = 0;
    std::vector<QUrl> opened;
    // Both hooks are replaced, so the test makes no sound and opens no browser or mail program.
    controller.beep = [&] { ++beeps; };
    controller.openURL = [&](const QUrl &url) { opened.push_back(url); };
    int bellChanges = 0;
    QObject::connect(model.get(), &AppTerminals::bellsChanged, [&] { ++bellChanges; });

    AppTerminals::OutputSink sink = model->prepareOutput(tabID);
    // A million bells in one chunk must end in one mark and one change signal, not a signal per
    // bell.
    output(sink, QByteArray(1000000, '\x07'));
    EXPECT_EQ(beeps, 0) << "an unshown tab rings silently";
    EXPECT_TRUE(model->bells().contains(tabID));
    EXPECT_EQ(bellChanges, 1);

    // Web and mail links pass, whatever the case of the scheme; the others are dropped without a
    // call. QUrl lowers the scheme as it parses, so the expected HTTPS entry compares equal either
    // way.
    for (const char *link : {"HTTPS://x.test", "http://x.test/a", "mailto:a@x.test", "file:///etc/passwd", "ftp://x.test",
                             "ssh://x.test", "javascript:alert(1)", "not a url"})
        controller.openLink(QString::fromLatin1(link));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("HTTPS://x.test")), QUrl(QStringLiteral("http://x.test/a")),
                                         QUrl(QStringLiteral("mailto:a@x.test"))}));

    QClipboard *clipboard = QGuiApplication::clipboard();
    // A known text that each refused write must leave in place.
    clipboard->setText(QStringLiteral("before"));
    output(sink, "\x1b]52;c;aGk=\x07");
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "writes are off";
    // Writing is off until it is allowed here; the same sequence was ignored just above and gives
    // "hi" further down.
    controller.setAllowClipboardWrites(true);
    // Each x is one byte, so the decoded text is one byte over the limit.
    output(sink, "\x1b]52;c;" + QByteArray(AgentTerminalController::clipboardLimit + 1, 'x').toBase64() + "\x07");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this payload is short enough but cannot be
    // text.
    output(sink, "\x1b]52;c;" + QByteArray("\xff\xfe").toBase64() + "\x07");
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "too long, or not UTF-8";
    output(sink, "\x1b]52;c;aGk=\x07");
    EXPECT_EQ(clipboard->text(), QStringLiteral("hi"));
    // A question mark in place of the data asks for the clipboard's content. A reply would show up
    // as bytes written to the host.
    output(sink, "\x1b]52;c;?\x07");
    EXPECT_TRUE(host->written.empty()) << "a clipboard read answers nothing";
}

TEST_F(TerminalViews, AControllingWindowBoundsPastesInBytes)
{
    open();
    AgentTerminalController &controller = registry->controller(tabID);
    const auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    model->remoteLink = link;
    // A reference to the view's own callback. It looks at the model's link on each call, so the
    // changes to the link below take effect without fetching it again.
    const auto &check = controller.view().acceptPaste;
    ASSERT_TRUE(check);
    // The character takes three bytes in UTF-8: 349525 of them make 1048575 bytes, one below 1
    // MiB, and 349526 make 1048578, two above. Counting characters instead of bytes would let both
    // through.
    EXPECT_TRUE(check(QString(349525, QChar(0x4E2D))));
    EXPECT_EQ(model->issue(), std::nullopt);
    EXPECT_FALSE(check(QString(349526, QChar(0x4E2D))));
    EXPECT_EQ(model->issue(), QStringLiteral("The paste is too large. Paste at most 1 MiB at a time."));
    model->setIssue(std::nullopt);
    // An empty paste is refused without a message, which is why the issue was cleared first.
    EXPECT_FALSE(check(QString())) << "no text";
    EXPECT_EQ(model->issue(), std::nullopt);
    // Inside a host action the bound is lifted, though the window is still controlling.
    EXPECT_TRUE(link->performingHostAction([&] { return check(QString(349526, QChar(0x4E2D))); }));
    // Without a link there is no bound at all.
    model->remoteLink = nullptr;
    EXPECT_TRUE(check(QString(349526, QChar(0x4E2D))));
}

TEST_F(TerminalViews, TheViewsGridAndKeysReachTheModel)
{
    open();
    AgentTerminalController &controller = registry->controller(tabID);
    AgentTerminalViewHost &view = controller.view();
    // A whole number of cells with nothing added for margins, so the expected grid is exact. The
    // second size shrinks one direction and grows the other, which would expose swapped columns
    // and rows.
    view.resize(view.cellSize().width() * 100, view.cellSize().height() * 24);
    view.show();
    settle();
    EXPECT_EQ(model->dimensions(tabID), (std::pair<int, int>{100, 24}));
    view.resize(view.cellSize().width() * 80, view.cellSize().height() * 30);
    settle();
    EXPECT_EQ(model->dimensions(tabID), (std::pair<int, int>{80, 30}));
    view.hide();
}

// send() queues instead of delivering, so a caller is never re-entered from within its own call.
// One pass of the event loop then delivers both in the order sent.
TEST(TerminalInputBridge, SendsArriveInOrderEachOnALaterTurn)
{
    std::vector<QByteArray> delivered;
    TerminalInputBridge bridge([&](const QByteArray &bytes) { delivered.push_back(bytes); });
    bridge.send("one");
    bridge.send("two");
    EXPECT_TRUE(delivered.empty()) << "never within the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, (std::vector<QByteArray>{"one", "two"}));
}

TEST_F(TerminalViews, AShownTabBeepsAtMostOncePerTwoHundredMilliseconds)
{
    open();
    AgentTerminalController &controller = registry->controller(tabID);
    int beeps = 0;
    qint64 clock = 1000;
    controller.beep = [&] { ++beeps; };
    // The test sets the time itself, so how long the waits really take has no effect on the count.
    controller.now = [&] { return clock; };
    AgentTerminalViewHost &view = controller.view();
    view.show();
    settle();
    AppTerminals::OutputSink sink = model->prepareOutput(tabID);
    struct Bell {
        qint64 at;
        int beeps; // so far
    };
    const qint64 interval = AgentTerminalController::beepInterval;
    // With an interval of 200, bells at 1000, 1200 and 1400 sound, while those at 1001, 1199 and
    // 1399 are silent. The time runs from the last beep that sounded: if the silent bell at 1199
    // restarted it, the one at 1200 would be lost.
    const std::vector<Bell> bells = {
        {1000, 1}, {1001, 1}, {1000 + interval - 1, 1}, {1000 + interval, 2}, {1000 + 2 * interval - 1, 2}, {1000 + 2 * interval, 3},
    };
    for (const Bell &bell : bells) {
        SCOPED_TRACE(bell.at);
        clock = bell.at;
        output(sink, "\x07");
        EXPECT_EQ(beeps, bell.beeps);
        EXPECT_TRUE(model->bells().contains(tabID)) << "a bell marks the tab";
    }
    view.hide();
}
