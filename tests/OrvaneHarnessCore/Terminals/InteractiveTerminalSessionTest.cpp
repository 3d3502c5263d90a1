// Terminal sessions on real pseudo-terminals, started through the real orvane executable's
// "terminal-bootstrap" mode.
#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"

#include "TerminalSessionSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/wait.h>

using namespace orvane;
using namespace terminaltest;

namespace {

// Wires a session to the recorder's output and state callbacks and to the orvane executable, so a
// test varies only the launch, the environment, the process tracking and the timing. In the tests
// the recorder is declared before the session pointer, so it is destroyed after that pointer.
std::shared_ptr<InteractiveTerminalSession> startSession(const TerminalLaunch &launch, Recorder &recorder,
                                                         const QMap<QString, QString> &environment,
                                                         TerminalProcesses::Factory processes = TerminalProcesses::live(),
                                                         const TerminalSessionTiming &timing = quickTiming())
{
    return InteractiveTerminalSession::create(launch, environment, orvanePath, recorder.output(), recorder.state(), timing,
                                              std::move(processes));
}

// Returns raw bytes because "cmdline" and "environ" hold entries that each end in NUL, which the
// callers compare or split on.
QByteArray procFile(pid_t pid, const char *name)
{
    return contents(QStringLiteral("/proc/") + QString::number(pid) + QLatin1Char('/') + QLatin1String(name));
}

// Splits what follows the command name in /proc/<pid>/stat. The name stands in parentheses and may
// itself hold spaces or ")", so the cut is at the last ")", plus two for ") ". From "7 (a b) S 1 7
// 7" the result is "S", "1", "7", "7": index 0 is the state, 1 the parent, 2 the group and 3 the
// session. An empty text gives a single empty field, so callers check the size or use value().
QList<QByteArray> statFields(pid_t pid)
{
    const QByteArray stat = procFile(pid, "stat");
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// Stops the session and waits until it has completed.
void finish(InteractiveTerminalSession &session)
{
    session.requestStop();
    testing_support::waitFor(session.waitUntilFinished());
}

} // namespace

TEST(InteractiveTerminalSession, ARealLoginShellLeadsItsTerminal)
{
    TerminalLog log;
    Folder folder;
    const QString home = folder.makeFolder(QStringLiteral("home"));
    // A login bash reads this file from HOME. The fixed prompt keeps the output predictable, and
    // the trap prints the terminal's size, rows first, after a resize, which lets the test see the
    // new size from inside the shell.
    folder.write(QStringLiteral("home/.bash_profile"), "PS1='$ '\ntrap 'stty size' WINCH\n");
    const QMap<QString, QString> environment = terminalEnvironment(home);
    const TerminalProfile shell{QStringLiteral("shell"), QStringLiteral("Shell"), QStringLiteral("/bin/bash"),
                                {QStringLiteral("-l")}};
    Recorder recorder;
    const TerminalLaunch launch = launchOf(shell, home);
    const auto session = startSession(launch, recorder, environment);
    session->startReading();
    const pid_t pid = session->pid();

    // Session leader, the pseudo-terminal as controlling terminal, its group in the foreground.
    const QList<QByteArray> fields = statFields(pid);
    // The highest index used below is 5, so a shorter list has to end the test here rather than be
    // read out of range.
    ASSERT_GE(fields.size(), 6);
    // state ppid pgrp session tty_nr tpgid
    EXPECT_EQ(fields[3].toInt(), pid); // session
    EXPECT_EQ(fields[2].toInt(), pid); // process group
    EXPECT_NE(fields[4].toInt(), 0);   // controlling terminal
    EXPECT_EQ(fields[5].toInt(), pid); // foreground group of that terminal
    // The length is given because the literal holds NULs, at the first of which a plain conversion
    // would stop: 9 bytes for the path, 2 for the option and a NUL after each make 13.
    EXPECT_EQ(procFile(pid, "cmdline"), QByteArray("/bin/bash\0-l\0", 13));
    // Comparing the whole block, not single variables, also shows that starting through the
    // bootstrap added nothing. QMap iterates in key order, so the expected order is that of the
    // sorted names.
    QByteArray expectedEnvironment;
    for (auto entry = environment.constBegin(); entry != environment.constEnd(); ++entry)
        expectedEnvironment += entry.key().toUtf8() + '=' + entry.value().toUtf8() + '\0';
    EXPECT_EQ(procFile(pid, "environ"), expectedEnvironment);

    // The terminal echoes the typed line, so the command must not contain the text waited for:
    // "42" can come only from the shell's evaluation. The carriage return stands for the Enter
    // key, and the terminal turns each newline of the output into "\r\n".
    testing_support::waitFor(session->send("echo $((6*7))\r"));
    EXPECT_TRUE(recorder.waitForText("42\r\n")) << recorder.text().toStdString();
    // A resize that lands just before bash waits for input leaves its trap pending until a line is read:
    // an empty line after each resize makes the trap run whenever the signal came.
    testing_support::waitFor(session->resize(1000, 1000));
    testing_support::waitFor(session->send("\r"));
    EXPECT_TRUE(recorder.waitForText("1000 1000")) << recorder.text().toStdString();
    // Back at the prompt before the next resize: bash runs no trap while the same trap still runs.
    testing_support::waitFor(session->send("echo $((100+1))\r"));
    EXPECT_TRUE(recorder.waitForText("101\r\n")) << recorder.text().toStdString();
    // The smallest size accepted, as 1000 by 1000 is the largest. The arguments are columns, then
    // rows, while stty prints rows first, hence "1 2" below.
    testing_support::waitFor(session->resize(2, 1));
    testing_support::waitFor(session->send("\r"));
    EXPECT_TRUE(recorder.waitForText("1 2")) << recorder.text().toStdString();
    // Each pair breaks one bound by one and keeps the other value valid: columns run from 2 to
    // 1000 and rows from 1 to 1000.
    for (const auto &[columns, rows] : std::vector<std::pair<int, int>>{{1001, 24}, {80, 0}, {1, 24}, {80, 1001}})
        EXPECT_EQ(resizeError(*session, columns, rows), QStringLiteral("Invalid terminal size.")) << columns << "x" << rows;

    // The log line carries only the first eight hex digits of the launch id, in upper case, and
    // the size the terminal started with. The later resizes must not produce a second such line.
    const QString started = QStringLiteral("Started terminal ") + launch.id.toString(QUuid::WithoutBraces).toUpper().left(8)
        + QStringLiteral(" Shell (pid ") + QString::number(pid) + QStringLiteral(") in ") + home + QStringLiteral("; 80x24.");
    EXPECT_EQ(log.count(started), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

    testing_support::waitFor(session->send("exit 0\r"));
    EXPECT_TRUE(recorder.waitForFinalState());
    EXPECT_EQ(recorder.finalState()->exitCode, 0);
}

// Plays a slow consumer: the recorder holds each acknowledgement, and the loop releases one chunk
// at a time. The command writes 268,894 bytes to the terminal, counting "\r\n" for each line,
// which is more than four full chunks of 65,536.
TEST(InteractiveTerminalSession, ChunksWaitForTheirAcknowledgement)
{
    Folder folder;
    Recorder recorder(true);
    const auto session = startSession(launchOf(shellCommand(QStringLiteral("seq 1 40000")), folder.path()), recorder,
                                      terminalEnvironment(folder.path()));
    session->startReading();
    // Each chunk arrives only after the previous one was acknowledged.
    size_t delivered = 0;
    for (;;) {
        // Also wakes on the final state, since no chunk follows the last one. That state waits for
        // the last acknowledgement, so leaving the loop on it cannot skip a held chunk.
        ASSERT_TRUE(recorder.waitUntil([&] { return recorder.chunks() > delivered || recorder.finalState().has_value(); }));
        if (recorder.finalState()) break;
        // Exactly one more: a higher count would mean that a chunk was delivered while the one
        // before it was still unacknowledged.
        ASSERT_EQ(recorder.chunks(), delivered + 1);
        delivered += 1;
        recorder.acknowledgeAll();
    }
    EXPECT_TRUE(recorder.waitForFinalState());
    // Sequence numbers start at 1 and rise by one per chunk, without gaps. State events sit in the
    // same list and carry no part of the text, so they are skipped.
    std::uint64_t expected = 1;
    QByteArray text;
    for (const Recorder::Event &event : recorder.events()) {
        if (!event.isChunk) continue;
        EXPECT_EQ(event.sequence, expected++);
        text += event.chunk;
    }
    EXPECT_TRUE(text.endsWith("39999\r\n40000\r\n"));
    // With a single chunk the order of acknowledgements would not have been tested at all.
    EXPECT_GT(delivered, 1u);
}

// The first chunk is held while the command reads a line, writes more and exits. Neither the later
// output nor the final state may pass the held chunk, even though the exit status is already
// known.
TEST(InteractiveTerminalSession, AHeldChunkStopsDeliveryUntilItIsAcknowledgedEvenAfterTheExit)
{
    Folder folder;
    Recorder recorder(true);
    const auto session = startSession(
        launchOf(shellCommand(QStringLiteral("printf first; read line; printf 'then %s' \"$line\"; exit 4")), folder.path()),
        recorder, terminalEnvironment(folder.path()));
    session->startReading();
    ASSERT_TRUE(recorder.waitForChunks(1));
    testing_support::waitFor(session->send("go\r"));
    // Waiting for the exit first gives the two checks below their meaning: by then there is both
    // more output and a status to report, and only the missing acknowledgement keeps them back.
    ASSERT_TRUE(exitKnown(*session));
    EXPECT_EQ(recorder.chunks(), 1u);
    EXPECT_FALSE(recorder.finalState());

    // Holding must end before the release. Otherwise the next chunk would be held in its turn and
    // the final state would not arrive.
    recorder.setHold(false);
    recorder.acknowledgeAll();
    ASSERT_TRUE(recorder.waitForFinalState());
    EXPECT_TRUE(recorder.text().endsWith("then go")) << recorder.text().toStdString();
    const std::vector<Recorder::Event> events = recorder.events();
    EXPECT_FALSE(events.back().isChunk);
    EXPECT_EQ(events.back().state.phase, TerminalState::Phase::exited);
    EXPECT_EQ(events.back().state.exitCode, 4);
}

// Covers both input limits: 65,536 bytes in one send and pendingLimit bytes waiting in total. It
// ends with what send and resize answer once the terminal is gone.
TEST(InteractiveTerminalSession, InputIsBoundedPerChunkAndInTotal)
{
    Folder folder;
    Recorder recorder;
    // Raw mode without echo, and nothing ever reads: whatever the kernel cannot take stays pending.
    const auto session = startSession(launchOf(shellCommand(QStringLiteral("stty raw -echo; echo ready; exec sleep 1000")),
                                               folder.path()),
                                      recorder, terminalEnvironment(folder.path()));
    session->startReading();
    // "ready" is printed after stty has run, so no input is sent while the terminal still echoes
    // and edits lines.
    ASSERT_TRUE(recorder.waitForText("ready"));

    // One byte over the limit for a single send. The eight sends below, of exactly 65,536 bytes
    // each, are accepted, and so is an empty one.
    EXPECT_EQ(sendError(*session, QByteArray(65537, 'x')), QStringLiteral("Terminal input exceeds the chunk limit."));
    EXPECT_EQ(sendError(*session, QByteArray()), QStringLiteral("<no error>"));
    // Half the limit first, more than the kernel's buffer takes.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(sendError(*session, QByteArray(65536, 'x')), QStringLiteral("<no error>"));
    ASSERT_GT(testing_support::waitFor(session->pendingInput()), 0);
    // The kernel takes what it can while the session's writer runs, which a busy machine may delay: the
    // input is topped up to the limit until a byte more is refused, which it is once the whole limit waits.
    QString refused;
    // Each round either fills the remaining room or, when there is none, tries one byte. That byte
    // may still be accepted if the writer moved data to the kernel in between, in which case the
    // next round measures again. The bound on the rounds keeps a failure from looping forever.
    for (int round = 0; round < 1000 && refused.isEmpty(); ++round) {
        // This test is the only sender, so the pending amount can only shrink between this query
        // and the send below. A chunk no larger than the room measured here must therefore be
        // accepted.
        const qsizetype room = InteractiveTerminalSession::pendingLimit - testing_support::waitFor(session->pendingInput());
        ASSERT_GE(room, 0);
        if (room > 0) {
            const qsizetype size = std::min<qsizetype>(room, InteractiveTerminalSession::chunkLimit);
            ASSERT_EQ(sendError(*session, QByteArray(size, 'y')), QStringLiteral("<no error>")) << room;
            continue;
        }
        const QString error = sendError(*session, QByteArray(1, 'z'));
        if (error != QStringLiteral("<no error>")) refused = error;
    }
    EXPECT_EQ(refused, QStringLiteral("Terminal input is full. Wait before pasting more text."));
    EXPECT_LE(testing_support::waitFor(session->pendingInput()), InteractiveTerminalSession::pendingLimit);

    finish(*session);
    // After the end a send is an error, because its bytes would be lost, but a valid resize is
    // accepted silently.
    EXPECT_EQ(sendError(*session, QByteArray(1, 'z')), QStringLiteral("The terminal has exited."));
    EXPECT_EQ(resizeError(*session, 80, 24), QStringLiteral("<no error>"));
}

// Sends over three times what the queue holds while the reader's gate is closed, so most pieces
// have to wait in sendWhenRoom. Once the gate opens, the reader must receive every byte in the
// order of the calls.
TEST(InteractiveTerminalSession, InputWaitingForRoomIsWrittenInOrderOnceTheTerminalReads)
{
    Folder folder;
    Recorder recorder;
    const QByteArray text = numberedLines(3 * InteractiveTerminalSession::pendingLimit + 1000);
    const GatedReader reader(folder.path(), text.size());
    const auto session = startSession(launchOf(reader.profile(), folder.path()), recorder, terminalEnvironment(folder.path()));
    session->startReading();
    ASSERT_TRUE(recorder.waitForText("ready"));

    std::vector<QFuture<void>> sent;
    // The pieces are queued without waiting for their futures, which could not all finish while
    // the gate is closed. The last piece may be shorter, as mid() stops at the end of the text.
    for (qsizetype at = 0; at < text.size(); at += InteractiveTerminalSession::chunkLimit)
        sent.push_back(session->sendWhenRoom(text.mid(at, InteractiveTerminalSession::chunkLimit)));
    // Waiting for room does not lift the limit on a single chunk: one byte over it is refused,
    // although the queue is full and smaller pieces would wait.
    EXPECT_EQ(testing_support::harnessErrorText([&] {
                  testing_support::waitFor(session->sendWhenRoom(QByteArray(InteractiveTerminalSession::chunkLimit + 1, 'x')));
              }),
              QStringLiteral("Terminal input exceeds the chunk limit."));
    // Nothing is read yet: the queue is full and the rest waits, which a plain send may not overtake.
    EXPECT_GT(testing_support::waitFor(session->waitingInput()), 0);
    EXPECT_EQ(sendError(*session, QByteArray(1, 'z')), QStringLiteral("Terminal input is full. Wait before pasting more text."));

    reader.open();
    ASSERT_TRUE(recorder.waitForText("done"));
    // The reader reports "done" after reading the whole text, so no piece can still be waiting for
    // room and the futures must be finished without further waiting.
    for (const QFuture<void> &future : sent) {
        ASSERT_TRUE(future.isFinished());
        EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(future); }), QStringLiteral("<no error>"));
    }
    const QByteArray received = reader.received();
    EXPECT_EQ(received.size(), text.size());
    // Compared as a bool, because a failing EXPECT_EQ would print both texts, which are megabytes
    // long. The message gives the offset of the first difference instead; the four-iterator form
    // of mismatch also copes with texts of different length.
    EXPECT_TRUE(received == text) << "the first difference at byte "
                                  << std::mismatch(received.begin(), received.end(), text.begin(), text.end()).first - received.begin();
    EXPECT_EQ(testing_support::waitFor(session->waitingInput()), 0);
    finish(*session);
}

// Pieces still waiting for room when the terminal ends must fail rather than hang, whether a stop
// or the command's own exit ends it.
TEST(InteractiveTerminalSession, InputWaitingForRoomFailsWhenTheTerminalEnds)
{
    struct Row {
        const char *ending;
        bool stop; // else the command exits once the gate opens, reading nothing
    };
    for (const Row &row : {Row{"stopped", true}, Row{"exited", false}}) {
        SCOPED_TRACE(row.ending);
        Folder folder;
        Recorder recorder;
        const GatedReader reader(folder.path(), 1);
        const TerminalProfile command = row.stop ? reader.profile() : reader.profile(QStringLiteral("exit 3"));
        const auto session = startSession(launchOf(command, folder.path()), recorder, terminalEnvironment(folder.path()));
        session->startReading();
        ASSERT_TRUE(recorder.waitForText("ready"));
        std::vector<QFuture<void>> sent;
        // 24 chunks of 65,536 bytes are 1.5 times the queue's limit: 16 fill it, and the remaining
        // eight have to wait, less what the kernel takes.
        for (int i = 0; i < 24; ++i) sent.push_back(session->sendWhenRoom(QByteArray(InteractiveTerminalSession::chunkLimit, 'x')));
        ASSERT_GT(testing_support::waitFor(session->waitingInput()), 0);

        if (row.stop)
            session->requestStop();
        else
            reader.open();
        testing_support::waitFor(session->waitUntilFinished());
        // Pieces are accepted in the order they were sent, so the futures must form a run of
        // successes followed by a run of refusals. A success after a refusal would mean that a
        // later piece overtook an earlier one.
        int refused = 0;
        for (const QFuture<void> &future : sent) {
            ASSERT_TRUE(future.isFinished()) << "still waiting after the end";
            const QString error = testing_support::harnessErrorText([&] { testing_support::waitFor(future); });
            if (error == QLatin1String("<no error>")) {
                EXPECT_EQ(refused, 0) << "taken after a refused one";
                continue;
            }
            EXPECT_EQ(error, QStringLiteral("The terminal has exited."));
            ++refused;
        }
        EXPECT_GT(refused, 0);
        EXPECT_EQ(testing_support::waitFor(session->waitingInput()), 0);
    }
}

TEST(InteractiveTerminalSession, AnExitReportsItsStatusAfterTheLastOutput)
{
    Folder folder;
    Recorder recorder;
    const TerminalProfile shell{QStringLiteral("custom-sh"), QStringLiteral("Sh"), QStringLiteral("/bin/sh"), {}};
    const auto session = startSession(launchOf(shell, folder.path()), recorder, terminalEnvironment(folder.path()));
    session->startReading();
    // Both commands are on one line, so the shell prints no prompt between them and the output
    // ends exactly with "last words".
    testing_support::waitFor(session->send("printf 'last words'; exit 3\r"));
    ASSERT_TRUE(recorder.waitForFinalState());
    const std::vector<Recorder::Event> events = recorder.events();
    ASSERT_GE(events.size(), 2u);
    // The last event is the final state and the one before it is a chunk: no other state comes
    // between the last output and the exit. The size check above keeps this index in range.
    EXPECT_TRUE(events[events.size() - 2].isChunk);
    EXPECT_TRUE(recorder.text().endsWith("last words"));
    EXPECT_EQ(events.back().state.phase, TerminalState::Phase::exited);
    EXPECT_EQ(events.back().state.exitCode, 3);
    EXPECT_EQ(events.back().state.message, std::nullopt);
}

TEST(InteractiveTerminalSession, ABackgroundJobIsStoppedAfterTheShellExits)
{
    Folder folder;
    SharedLedger ledger(folder.makeFolder(QStringLiteral("ledger")));
    Recorder recorder;
    const TerminalProfile shell{QStringLiteral("custom-sh"), QStringLiteral("Sh"), QStringLiteral("/bin/sh"), {}};
    const auto session = startSession(launchOf(shell, folder.path()), recorder, terminalEnvironment(folder.path()));
    session->startReading();
    // A signal set to be ignored stays ignored across exec, so the hangup that comes with the
    // shell's exit does not end this sleep. If it is gone afterwards, the session's clean-up
    // stopped it.
    testing_support::waitFor(session->send("(trap '' HUP; exec sleep 1000) & echo job $!\r"));
    // The echoed command line holds "job $!", which the digits do not match, and the required
    // "\r\n" keeps a half-arrived pid from being read as a whole one.
    ASSERT_TRUE(recorder.waitUntil([&] {
        return QRegularExpression(QStringLiteral("job (\\d+)\r\n")).match(QString::fromUtf8(recorder.text())).hasMatch();
    }));
    const pid_t job = QRegularExpression(QStringLiteral("job (\\d+)\r\n")).match(QString::fromUtf8(recorder.text())).captured(1).toInt();
    ASSERT_TRUE(running(job));
    // The job is tracked once a sample has seen it (it is no descendant once the shell has gone).
    ASSERT_TRUE(eventually([&] { return ledger.listed().size() == 2; }));
    testing_support::waitFor(session->send("exit 5\r"));
    ASSERT_TRUE(recorder.waitForFinalState());
    EXPECT_EQ(recorder.finalState()->phase, TerminalState::Phase::exited);
    EXPECT_EQ(recorder.finalState()->exitCode, 5);
    // Checked right after the final state, without polling: the state may be reported only once
    // the job has been stopped.
    EXPECT_FALSE(running(job));
}

// The shell ignores SIGTERM and SIGHUP and the job ignores SIGTERM, so the stop has to go as far
// as SIGKILL.
TEST(InteractiveTerminalSession, AStopEndsEveryProcessOnceAndRemovesTheLedgerGroup)
{
    TerminalLog log;
    Folder folder;
    SharedLedger ledger(folder.makeFolder(QStringLiteral("ledger")));
    Recorder recorder;
    const auto session = startSession(
        launchOf(shellCommand(QStringLiteral("trap '' TERM HUP; (trap '' TERM; exec sleep 1000) & echo job $!; wait")),
                 folder.path()),
        recorder, terminalEnvironment(folder.path()));
    session->startReading();
    ASSERT_TRUE(recorder.waitForText("job "));
    // The line end shows that the whole pid has arrived, so the number cut out below is complete.
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.text().contains("\r\n"); }));
    const pid_t job = QString::fromUtf8(recorder.text()).section(QStringLiteral("job "), 1).section(QLatin1Char('\r'), 0, 0).toInt();
    ASSERT_TRUE(running(job));
    ASSERT_TRUE(eventually([&] { return ledger.listed().size() == 2; }));

    // The second request must have no effect of its own; the log is checked below for a single
    // "Stopping terminal" line.
    session->requestStop();
    session->requestStop();
    testing_support::waitFor(session->waitUntilFinished());
    const TerminalState final = *recorder.finalState();
    EXPECT_EQ(final.phase, TerminalState::Phase::exited);
    // 128 + 9: the shell was ended by SIGKILL, reported the way shells report a death by signal.
    EXPECT_EQ(final.exitCode, 137);
    EXPECT_FALSE(running(job));
    EXPECT_FALSE(running(session->pid()));
    EXPECT_EQ(log.count(QStringLiteral("Stopping terminal ")), 1);
    EXPECT_TRUE(eventually([&] { return ledger.listed().empty(); }));
}

// Jobs whose parents exited before any sample saw them (no further sample runs here) are still part of
// the terminal's session, and a stop ends them with the rest.
TEST(InteractiveTerminalSession, AStopEndsTheJobsThatLeftTheirParents)
{
    Folder folder;
    Recorder recorder;
    TerminalSessionTiming timing = quickTiming();
    // An interval far longer than the test, so no periodic sample can record the jobs while they
    // still have their parents.
    timing.sampleInterval = std::chrono::hours(1);
    // The command waits for a line before starting its jobs. Each job is started by a short-lived
    // shell that writes the job's pid to a file and exits, which gives the job a new parent:
    // "ignoring" also ignores SIGHUP and SIGTERM, while "double" keeps the default handling.
    const auto session = InteractiveTerminalSession::create(
        launchOf(shellCommand(QStringLiteral("echo waiting; read go; (trap '' HUP TERM; exec sleep 1000 & echo $! > ignoring); "
                                             "sh -c 'sleep 1001 & echo $! > double'; echo ready; exec sleep 2000")),
                 folder.path()),
        terminalEnvironment(folder.path()), orvanePath, recorder.output(), recorder.state(), timing);
    session->startReading();
    ASSERT_TRUE(recorder.waitForText("waiting"));
    testing_support::waitFor(session->send("go\r"));
    ASSERT_TRUE(recorder.waitForText("ready"));
    std::vector<orvane_process_identity> jobs;
    for (const char *name : {"ignoring", "double"}) {
        const pid_t pid = contents(folder.path() + QLatin1Char('/') + QLatin1String(name)).trimmed().toInt();
        // Identities are taken while the jobs still run, since there would be nothing to identify
        // after the stop.
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(pid, &identity), 0) << name;
        // Field 1 is the parent's pid. A job that was still a child of the session's process would
        // be found as a descendant, and the case meant here would not be tested.
        EXPECT_NE(statFields(pid).value(1).toInt(), session->pid()) << name << " has left its parent";
        jobs.push_back(identity);
    }

    finish(*session);
    for (const orvane_process_identity &job : jobs) {
        EXPECT_EQ(orvane_process_matches(job), 0) << job.pid;
        // Reached with a match only if the check above failed; it keeps a failing run from leaving
        // a sleep behind.
        if (orvane_process_matches(job) == 1) orvane_process_signal(SIGKILL, job);
    }
    EXPECT_EQ(recorder.finalState()->phase, TerminalState::Phase::exited);
}

namespace {

// The live tree, except that its clean-up stops nothing and reports a process it could not stop.
class FailingProcesses final : public TerminalProcesses {
public:
    // live() returns a factory, which is called here with the same pid and timing the session
    // passes in.
    FailingProcesses(pid_t pid, const TerminalSessionTiming &timing) : m_live(TerminalProcesses::live()(pid, timing)) {}
    void collectDescendants() override { m_live->collectDescendants(); }
    // Throws without signalling anything, so the leftover job really keeps running. The text of
    // the error must come out as the message of the terminal's final state.
    void stopAll() override
    {
        throw ProcessCleanupError(QStringLiteral("An owned build process remains running after cancellation"));
    }
    std::vector<orvane_process_identity> known() const override { return m_live->known(); }

private:
    std::unique_ptr<TerminalProcesses> m_live;
};

} // namespace

// The shell exits normally with 6, but the clean-up after it fails. The terminal must end as
// failed, still report the exit status, and leave its ledger entries in place because a process is
// still running.
TEST(InteractiveTerminalSession, AFailedCleanUpFailsTheTerminalAndKeepsItsLedgerGroup)
{
    Folder folder;
    SharedLedger ledger(folder.makeFolder(QStringLiteral("ledger")));
    Recorder recorder;
    const auto session = startSession(
                // The leftover holds no end of the terminal, so the output still ends with the shell.
        launchOf(shellCommand(QStringLiteral("(trap '' HUP; exec sleep 1000 </dev/null >/dev/null 2>&1) & echo job $!; read line; exit 6")),
                 folder.path()),
        recorder, terminalEnvironment(folder.path()),
        [](pid_t pid, const TerminalSessionTiming &timing) -> std::unique_ptr<TerminalProcesses> {
            return std::make_unique<FailingProcesses>(pid, timing);
        });
    session->startReading();
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.text().contains("job ") && recorder.text().endsWith("\r\n"); }));
    const pid_t job = QString::fromUtf8(recorder.text()).section(QStringLiteral("job "), 1).section(QLatin1Char('\r'), 0, 0).toInt();
    ASSERT_TRUE(eventually([&] { return ledger.listed().size() == 2; }));
    // An empty line is enough to complete the shell's "read", after which it exits with 6.
    testing_support::waitFor(session->send("\r"));
    ASSERT_TRUE(recorder.waitForFinalState());
    const TerminalState final = *recorder.finalState();
    EXPECT_EQ(final.phase, TerminalState::Phase::failed);
    EXPECT_EQ(final.message, QStringLiteral("An owned build process remains running after cancellation"));
    EXPECT_EQ(final.exitCode, 6);
    // The leftover stays recorded for the next launch's reaper.
    const std::vector<int> listed = ledger.listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), job), listed.end()) << job << " " << contents(ledger.ledger->path()).toStdString();
    ::kill(job, SIGKILL);
}

// The command exits before anyone reads. Its output is still in the terminal, so the session may
// not complete, or send any event, until reading has started and the output has been delivered.
TEST(InteractiveTerminalSession, AnExitBeforeReadingCompletesOnlyAfterTheOutputWasDrained)
{
    Folder folder;
    Recorder recorder;
    const auto session = startSession(launchOf(shellCommand(QStringLiteral("printf early; exit 2")), folder.path()),
                                      recorder, terminalEnvironment(folder.path()));
    ASSERT_TRUE(exitKnown(*session));
    // Several waits may be open at once and all of them finish together with the session. A third
    // one below, made after the end, must finish too.
    const QFuture<void> first = session->waitUntilFinished();
    const QFuture<void> second = session->waitUntilFinished();
    EXPECT_FALSE(first.isFinished());
    EXPECT_TRUE(recorder.events().empty());

    session->startReading();
    // A repeated start changes nothing: the count of states below would otherwise show "running"
    // twice.
    session->startReading();
    testing_support::waitFor(first);
    testing_support::waitFor(second);
    testing_support::waitFor(session->waitUntilFinished());
    EXPECT_EQ(recorder.text(), QByteArray("early"));
    const std::vector<orvane::TerminalState> states = recorder.states();
    ASSERT_EQ(states.size(), 2u); // running once, then final
    EXPECT_EQ(states[0].phase, TerminalState::Phase::running);
    EXPECT_EQ(states[1].phase, TerminalState::Phase::exited);
    EXPECT_EQ(states[1].exitCode, 2);
    // Nothing follows the final state.
    EXPECT_EQ(stateOf(*session), states[1]);
    // Three events in all: the running state, the chunk "early" and the final state.
    EXPECT_EQ(recorder.events().size(), 3u);
    EXPECT_FALSE(recorder.events().back().isChunk);
}

// A stop must not depend on reading having started. The only event is then the final state, with
// no running state before it.
TEST(InteractiveTerminalSession, AStopBeforeReadingCompletesWithoutReading)
{
    Folder folder;
    Recorder recorder;
    const auto session = startSession(launchOf(shellCommand(QStringLiteral("exec sleep 1000")), folder.path()), recorder,
                                      terminalEnvironment(folder.path()), TerminalProcesses::live(), hangupTiming());
    finish(*session);
    ASSERT_EQ(recorder.states().size(), 1u);
    EXPECT_EQ(recorder.states()[0].phase, TerminalState::Phase::exited);
    // With this timing the hangup is what ends the sleep, so the status is 128 + 1 = 129, not the
    // 137 of a kill.
    EXPECT_EQ(recorder.states()[0].exitCode, 128 + SIGHUP);
    // Starting to read after the end must neither change the state nor add an event.
    session->startReading();
    EXPECT_EQ(stateOf(*session), recorder.states()[0]);
    EXPECT_EQ(recorder.events().size(), 1u);
}

// Puts each text into the working folder's name, the executable's path, an argument and a
// variable. If any step on the way passed through a shell, a quote would break the command or a
// "touch" would leave a file named "pwned".
TEST(InteractiveTerminalSession, TheCommandSeesHostileTextVerbatim)
{
    const QString texts[] = {
        QStringLiteral("quote'd"),       QStringLiteral("double\"quote"),    QStringLiteral("$(touch pwned)"),
        QStringLiteral("`touch pwned`"), QStringLiteral("semi;touch pwned"), QStringLiteral("line\nfeed"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        Folder folder;
        const QString hostile = folder.makeFolder(QStringLiteral("dir ") + text);
        const QString executable = folder.link(QStringLiteral("bin ") + text + QStringLiteral("/sh"), QStringLiteral("/bin/sh"));
        QMap<QString, QString> environment = terminalEnvironment(folder.path());
        environment.insert(QStringLiteral("HOSTILE"), text);
        // As "A=B=C" this would reach the child as a variable A with the value "B=C", so it has to
        // be left out; the check on "A=" below looks for exactly that.
        environment.insert(QStringLiteral("A=B"), QStringLiteral("C"));
        // "read line" keeps the shell waiting, so its entries under /proc can be inspected. The
        // text after it becomes the script's $0, which is passed on but not executed.
        const TerminalProfile profile{QStringLiteral("custom-hostile"), QStringLiteral("Hostile"), executable,
                                      {QStringLiteral("-c"), QStringLiteral("read line"), text}};
        Recorder recorder;
        const auto session = startSession(launchOf(profile, hostile), recorder, environment);
        session->startReading();
        const pid_t pid = session->pid();
        QByteArray expectedCommand = QFile::encodeName(executable) + '\0' + "-c" + '\0' + "read line" + '\0' + text.toUtf8() + '\0';
        ASSERT_TRUE(eventually([&] { return procFile(pid, "cmdline") == expectedCommand; }));
        const QList<QByteArray> variables = procFile(pid, "environ").split('\0');
        EXPECT_TRUE(variables.contains("HOSTILE=" + text.toUtf8()));
        for (const QByteArray &variable : variables) EXPECT_FALSE(variable.startsWith("A=")) << variable.toStdString();
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/cwd")), hostile);
        finish(*session);
        // A stray command could have run in any folder below this one, so the search is recursive
        // and includes hidden entries. The test's own working folder lies outside it and is
        // checked separately.
        QDirIterator files(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext()) EXPECT_NE(QFileInfo(files.next()).fileName(), QStringLiteral("pwned"));
        EXPECT_FALSE(exists(QDir::current().filePath(QStringLiteral("pwned"))));
    }
}

// What is ready when reading starts goes out as one chunk, not one per read of the terminal (a read
// gives at most the 4 KiB its line discipline holds; the kernel buffers about 8 KiB more for a writer).
TEST(InteractiveTerminalSession, WhatIsReadyIsGatheredIntoOneChunk)
{
    // The 6,000 bytes contain no newline, so the terminal adds no carriage returns and the count
    // stays exact. They exceed the 4 KiB of one read, so a first chunk of 6,000 must have been put
    // together from several.
    Folder folder;
    Recorder recorder;
    const auto session = startSession(
        launchOf(shellCommand(QStringLiteral("head -c 6000 /dev/zero | tr '\\0' x; : > written; exec sleep 1000")), folder.path()), recorder,
        terminalEnvironment(folder.path()));
    // The file appears only after the pipeline has ended, so the kernel already holds all the
    // output when reading starts.
    ASSERT_TRUE(eventually([&] { return exists(folder.path() + QStringLiteral("/written")); }));
    session->startReading();
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.text().size() >= 6000; }));
    const std::vector<Recorder::Event> events = recorder.events();
    // The running state is in the list as well, so the first chunk has to be searched for.
    const auto first = std::find_if(events.cbegin(), events.cend(), [](const Recorder::Event &event) { return event.isChunk; });
    ASSERT_NE(first, events.cend());
    EXPECT_EQ(first->chunk.size(), 6000);
    EXPECT_EQ(first->chunk.count('x'), 6000);
    finish(*session);
}

// While a chunk waits for its acknowledgement the session reads on, so a command writing more than the
// kernel buffers is not held up, but no further than its buffer: a command writing forever then blocks.
// What was read ahead goes out in order, a chunk at a time.
TEST(InteractiveTerminalSession, OutputIsReadAheadWhileAChunkWaitsUpToABound)
{
    Folder folder;
    Recorder recorder(true);
    // 128,894 bytes on the terminal: more than a held chunk and the kernel's buffer, less than the read-ahead.
    const auto session = startSession(
        launchOf(shellCommand(QStringLiteral("seq 1 20000; : > written; exec yes")), folder.path()), recorder,
        terminalEnvironment(folder.path()));
    session->startReading();
    // The command gets to this file only once all its numbers are written, which shows that the
    // held chunk did not block it. The endless "yes" after it then fills the read-ahead up to its
    // limit.
    ASSERT_TRUE(eventually([&] { return exists(folder.path() + QStringLiteral("/written")); }));
    // The first chunk reaches the recorder on the session's own queue, not necessarily before the file.
    ASSERT_TRUE(recorder.waitForChunks(1));
    EXPECT_EQ(recorder.chunks(), 1u);
    // The bound is checked on each poll, not only at the end: the amount read ahead may reach the
    // limit but not pass it.
    ASSERT_TRUE(eventually([&] {
        const qsizetype ahead = testing_support::waitFor(session->outputAhead());
        EXPECT_LE(ahead, InteractiveTerminalSession::aheadLimit);
        return ahead >= InteractiveTerminalSession::aheadLimit;
    }));
    EXPECT_EQ(recorder.chunks(), 1u);

    QByteArray numbers;
    // The command writes bare newlines; the terminal delivers each as "\r\n".
    for (int line = 1; line <= 20000; ++line) numbers += QByteArray::number(line) + "\r\n";
    // Each of the next two acknowledgements hands on a full chunk of what was read ahead.
    for (size_t delivered = 1; delivered < 3; ++delivered) {
        recorder.acknowledgeAll();
        ASSERT_TRUE(recorder.waitForChunks(delivered + 1));
        EXPECT_EQ(recorder.events().back().chunk.size(), InteractiveTerminalSession::chunkLimit) << delivered;
    }
    // Two full chunks alone are 131,072 bytes, more than the 128,894 of the numbers, so the text
    // must reach into the output of "yes".
    const QByteArray text = recorder.text();
    ASSERT_GT(text.size(), numbers.size());
    EXPECT_TRUE(text.startsWith(numbers));
    const qsizetype rest = text.size() - numbers.size();
    // The text may break off inside a "y\r\n", so the pattern is repeated once more than fits and
    // then cut. With a rest of 4, 4 / 3 + 1 = 2 repeats give 6 bytes, of which "y\r\ny" is kept.
    EXPECT_EQ(text.mid(numbers.size()), QByteArray("y\r\n").repeated(rest / 3 + 1).left(rest));
    finish(*session);
}

// The acknowledgement may come from inside the output callback: the next chunk is then delivered after
// the callback has returned, never from within it.
TEST(InteractiveTerminalSession, AnAcknowledgementInsideTheCallbackIsQueued)
{
    Folder folder;
    Recorder recorder;
    // Atomic because the callback may run on another thread than the test, which reads the result
    // at the end.
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    const auto output = recorder.output();
    const auto session = InteractiveTerminalSession::create(
        launchOf(shellCommand(QStringLiteral("seq 1 40000")), folder.path()), terminalEnvironment(folder.path()), orvanePath,
        [&](const QByteArray &chunk, std::uint64_t sequence, const TerminalSession::Acknowledge &acknowledge) {
            // Counts the callbacks currently running. A chunk delivered from within the
            // acknowledgement below would enter here again and raise the depth to 2.
            const int now = ++depth;
            deepest = std::max(deepest.load(), now);
            output(chunk, sequence, acknowledge); // acknowledges before returning
            --depth;
        },
        recorder.state(), quickTiming());
    session->startReading();
    ASSERT_TRUE(recorder.waitForFinalState());
    EXPECT_TRUE(recorder.text().endsWith("39999\r\n40000\r\n"));
    // With only one chunk there would be no next delivery that could nest, and the depth check
    // would prove nothing.
    EXPECT_GT(recorder.chunks(), 1u);
    EXPECT_EQ(deepest.load(), 1);
}

// Variables a child cannot receive as written are left out: an empty name, a name holding "=" or NUL,
// a value holding NUL.
TEST(InteractiveTerminalSession, VariablesThatCannotBePassedAreLeftOut)
{
    Folder folder;
    Recorder recorder;
    QMap<QString, QString> environment = terminalEnvironment(folder.path());
    environment.insert(QStringLiteral("KEPT"), QStringLiteral("1"));
    environment.insert(QString(), QStringLiteral("empty name"));
    environment.insert(QStringLiteral("="), QStringLiteral("equals"));
    environment.insert(QStringLiteral("A=B"), QStringLiteral("C"));
    // The child's environment consists of C strings, so this name would be cut to "NUL" and the
    // value below to "a" if they were passed on.
    environment.insert(QStringLiteral("NUL") + QChar(0) + QStringLiteral("NAME"), QStringLiteral("z"));
    environment.insert(QStringLiteral("NULVALUE"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // The program itself, not a shell: a shell rewrites its environment when it runs a command.
    const TerminalProfile sleeper{QStringLiteral("custom-sleep"), QStringLiteral("Sleep"), QStringLiteral("/bin/sleep"),
                                  {QStringLiteral("1000")}};
    const auto session = startSession(launchOf(sleeper, folder.path()), recorder, environment);
    QStringList variables;
    // Read without polling: the test relies on the program itself running by the time create
    // returns.
    for (const QByteArray &variable : procFile(session->pid(), "environ").split('\0')) {
        // Each entry ends in NUL, so the split leaves an empty piece after the last one.
        if (!variable.isEmpty()) variables.push_back(QString::fromUtf8(variable));
    }
    // The whole list is compared, so a mangled or cut variable would show up as an extra entry.
    // The order is that of the map's sorted names.
    EXPECT_EQ(variables, (QStringList{QStringLiteral("HOME=") + folder.path(), QStringLiteral("KEPT=1"), QStringLiteral("LANG=C.UTF-8"),
                                      QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")}));
    finish(*session);
}

// A failure to start is thrown by create itself, with the profile's name and the system's error
// text, and nothing reaches the callbacks.
TEST(InteractiveTerminalSession, AProgramThatCannotBeStartedFailsTheCreation)
{
    Folder folder;
    Recorder recorder;
    // The file exists and is executable, so only the attempt to run it can fail: the kernel
    // reports "No such file or directory" for the missing interpreter, not for the script.
    const QString script = folder.write(QStringLiteral("bad"), "#!/nonexistent/interpreter\n", 0755);
    const TerminalProfile profile{QStringLiteral("custom-bad"), QStringLiteral("Bad"), script, {}};
    EXPECT_EQ(userErrorText([&] { startSession(launchOf(profile, folder.path()), recorder, terminalEnvironment(folder.path())); }),
              QStringLiteral("Cannot start Bad: No such file or directory"));
    EXPECT_TRUE(recorder.events().empty());
}
