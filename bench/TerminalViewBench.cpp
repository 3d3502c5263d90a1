// Throughput of the terminal view. Five alternating rounds of `cat` of a 100 MiB file of mixed lines
// (colours, long and non-ASCII lines, progress reports) (a) read in 64 KiB reads straight from a bare
// pseudo-terminal, (b) written to libvterm alone in the same 64 KiB pieces with screen callbacks that
// only count, and (c) in a real tab: terminal host, terminals model, view registry and an offscreen
// terminal view that paints at most every 16 ms. While (c) floods, a second tab runs bash in its own
// shown view: a key is pressed in it every 50 ms and timed until the view paints the echoed character.
// Prints MiB/s per round, the load average, the medians and the echo p95; the verdict is the last
// line, exit status 1 when (c)/(b) misses 0.8 or the echo p95 50 ms. (c)/(a) is printed.
//   bench-terminal-view [FOLDER]     (FOLDER holds the scratch file; default the temporary folder)
#include "BenchSupport.h"

#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

using namespace orvane;

namespace {

constexpr qint64 fileBytes = 100LL * 1024 * 1024;
constexpr int rounds = 5;
constexpr double viewGoal = 0.8;
constexpr double echoGoal = 50; // ms, p95

[[noreturn]] void fail(const QString &sentence)
{
    std::fprintf(stderr, "bench-terminal-view: %s\n", qPrintable(sentence));
    std::exit(1);
}

QByteArray mixedBlock()
{
    QByteArray block;
    for (int line = 0; block.size() < 1024 * 1024; ++line) {
        switch (line % 5) {
        case 0: block += "\x1b[3" + QByteArray::number(line % 8) + "mcoloured line " + QByteArray::number(line) + "\x1b[0m plain after it\r\n"; break;
        case 1: block += QByteArray(300, char('a' + line % 26)) + "\r\n"; break;
        case 2: block += "non-ASCII: \xc5\x9d \xc3\xa9 \xe4\xb8\xad \xe2\x9c\x93 line " + QByteArray::number(line) + "\r\n"; break;
        case 3: block += "\x1b]9;4;1;" + QByteArray::number(line % 100) + "\x07progress " + QByteArray::number(line) + "\r\n"; break;
        default: block += "\x1b[1;38;5;" + QByteArray::number(line % 256) + "m256\x1b[38;2;10;200;90m truecolour\x1b[0m " + QByteArray::number(line) + "\r\n"; break;
        }
    }
    block.truncate(1024 * 1024);
    return block;
}

void writeFile(const QString &path, const QByteArray &block)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(QStringLiteral("Cannot write ") + path);
    for (qint64 written = 0; written < fileBytes; written += block.size())
        if (file.write(block) != block.size()) fail(QStringLiteral("Cannot write ") + path);
}

// (a) A bare pseudo-terminal: `cat` through the bootstrap, read until EIO.
double bare(const QString &bootstrap, const QString &file, const QString &folder)
{
    QByteArray program = QFile::encodeName(bootstrap), mode("terminal-bootstrap"), cat("/bin/cat"), path = QFile::encodeName(file),
               variable("PATH=/usr/bin:/bin");
    char *argv[] = {program.data(), mode.data(), cat.data(), path.data(), nullptr};
    char *envp[] = {variable.data(), nullptr};
    pid_t pid = 0;
    int primary = -1;
    const bench::Clock::time_point start = bench::Clock::now();
    if (const int error = orvane_spawn_pty(program.constData(), argv, envp, QFile::encodeName(folder).constData(), 100, 24, &pid, &primary))
        fail(QStringLiteral("Cannot start cat: ") + QString::fromLocal8Bit(std::strerror(error)));
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(primary, buffer.data(), buffer.size());
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd readable{primary, POLLIN, 0};
            ::poll(&readable, 1, -1);
            continue;
        }
        break;
    }
    const double seconds = bench::seconds(bench::Clock::now() - start);
    ::close(primary);
    orvane_wait_exit(pid);
    return seconds;
}

// (b) libvterm alone, screen layer in UTF-8, callbacks that count.
double emulatorAlone(const QByteArray &block)
{
    struct Counts {
        qint64 damage = 0;
        qint64 pushed = 0;
    } counts;
    VTerm *vt = vterm_new(24, 100);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.damage = [](VTermRect, void *user) { ++static_cast<Counts *>(user)->damage; return 1; };
    callbacks.sb_pushline = [](int, const VTermScreenCell *, void *user) { ++static_cast<Counts *>(user)->pushed; return 1; };
    vterm_screen_set_callbacks(screen, &callbacks, &counts);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
    const bench::Clock::time_point start = bench::Clock::now();
    for (qint64 fed = 0; fed < fileBytes; fed += block.size())
        for (qsizetype at = 0; at < block.size(); at += 65536) {
            vterm_input_write(vt, block.constData() + at, size_t(std::min<qsizetype>(65536, block.size() - at)));
            vterm_screen_flush_damage(screen);
        }
    const double seconds = bench::seconds(bench::Clock::now() - start);
    vterm_free(vt);
    return seconds;
}

// Keys pressed in a shown bash tab, each timed until the view paints its echo: the next key goes once the
// last one is seen; a full line is emptied with Ctrl+U first (not timed).
class EchoProbe : public QObject {
public:
    EchoProbe(TerminalEmulatorView &view) : m_view(view)
    {
        m_view.installEventFilter(this);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { press(); });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool waiting() const { return m_pressed.has_value(); }
    const std::vector<double> &times() const { return m_times; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_view && event->type() == QEvent::Paint && m_pressed && typedShown() >= m_expected) {
            m_times.push_back(bench::milliseconds(bench::Clock::now() - *m_pressed));
            m_pressed.reset();
        }
        return false;
    }

private:
    int typedShown() const { return int(m_view.lineText(m_view.cursor().first).count(QLatin1Char('x'))); }
    void key(int code, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(&m_view, &press);
    }
    void press()
    {
        if (m_pressed) return;
        if (m_expected >= 40) {
            key(Qt::Key_U, Qt::ControlModifier, QString(QChar(0x15)));
            m_expected = 0;
            return;
        }
        if (typedShown() != m_expected) return; // the line is still being emptied
        m_expected += 1;
        m_pressed = bench::Clock::now();
        key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    }

    TerminalEmulatorView &m_view;
    QTimer m_timer;
    std::optional<bench::Clock::time_point> m_pressed;
    int m_expected = 0;
    std::vector<double> m_times;
};

// (c) A real tab shown in an offscreen view.
double viewed(AppTerminals &model, TerminalViewRegistry &registry, QWidget &window, const CatalogEntry &project, const QString &file,
              const QString &folder, EchoProbe &echo)
{
    const TerminalProfile cat{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {file}};
    const bench::Clock::time_point start = bench::Clock::now();
    const std::optional<QUuid> tab = model.openTab(cat, project, QUrl::fromLocalFile(folder), std::nullopt);
    if (!tab) fail(QStringLiteral("The terminals model opened no tab."));
    AgentTerminalViewHost &view = registry.controller(*tab).view();
    view.setParent(&window);
    view.setGeometry(0, 0, view.cellSize().width() * 100, view.cellSize().height() * 24);
    view.show();
    echo.start();
    bench::waitUntil([&] { return !model.state(*tab).isLive() && model.state(*tab).kind() != TerminalTabState::Kind::starting; });
    view.waitUntilIdle(); // the last chunk is on the screen
    const double seconds = bench::seconds(bench::Clock::now() - start);
    echo.stop();
    bench::waitUntil([&] { return !echo.waiting(); }); // the last key is timed too
    view.hide();
    view.setParent(nullptr);
    const platform::ModelTask<> closed = model.close(*tab);
    bench::waitUntil([&] { return closed.isReady(); });
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString bootstrap = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane"));
    if (!QFileInfo(bootstrap).isExecutable()) fail(QStringLiteral("No orvane executable beside the bench at ") + bootstrap);
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/terminal-view-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/terminal-view-bench-XXXXXX"));
    const QString folder = scratch.path();
    const QString file = QDir(folder).filePath(QStringLiteral("mixed.txt"));
    const QByteArray block = mixedBlock();
    writeFile(file, block);

    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.shell = QStringLiteral("/bin/false");
    TerminalHost host(bootstrap, TerminalHost::liveSessions(), std::make_shared<TerminalDiscovery>(system));
    AppTerminals model(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("data"))), false, TerminalServices::host(host));
    TerminalViewRegistry registry(model);
    model.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Bench.xcodeproj")))),
                               CatalogSelection{});
    QWidget window;
    window.resize(1400, 900);
    window.show();

    // The second tab: bash, shown below the flooding one.
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};
    const std::optional<QUuid> shell = model.openTab(bash, project, QUrl::fromLocalFile(folder), std::nullopt);
    if (!shell) fail(QStringLiteral("The terminals model opened no bash tab."));
    AgentTerminalViewHost &shellView = registry.controller(*shell).view();
    shellView.setParent(&window);
    shellView.setGeometry(0, shellView.cellSize().height() * 25, shellView.cellSize().width() * 100, shellView.cellSize().height() * 24);
    shellView.show();
    bench::waitUntil([&] { return model.state(*shell) == TerminalTabState::running() && !shellView.lineText(shellView.cursor().first).isEmpty(); });
    EchoProbe echo(shellView);

    const QString loadBefore = bench::loadAverage();
    std::vector<double> viewRatios, bareRatios;
    const double mib = double(fileBytes) / 1048576.0;
    for (int round = 1; round <= rounds; ++round) {
        const double a = mib / bare(bootstrap, file, folder);
        const double b = mib / emulatorAlone(block);
        const double c = mib / viewed(model, registry, window, project, file, folder, echo);
        viewRatios.push_back(c / b);
        bareRatios.push_back(c / a);
        std::puts(qPrintable(QStringLiteral("round ") + QString::number(round) + QStringLiteral(": (a) bare ") + bench::decimal(a)
                             + QStringLiteral(" MiB/s, (b) libvterm ") + bench::decimal(b) + QStringLiteral(" MiB/s, (c) view ")
                             + bench::decimal(c) + QStringLiteral(" MiB/s; (c)/(b) ") + bench::decimal(c / b, 2)
                             + QStringLiteral(", (c)/(a) ") + bench::decimal(c / a, 2)));
        std::fflush(stdout);
    }
    shellView.hide();
    shellView.setParent(nullptr); // the controller owns it
    const platform::ModelTask<> ended = model.shutdown();
    bench::waitUntil([&] { return ended.isReady(); });
    const double viewMedian = bench::percentile(viewRatios, 0.5);
    std::puts(qPrintable(QStringLiteral("load average before / after: ") + loadBefore + QStringLiteral(" / ") + bench::loadAverage()));
    std::puts(qPrintable(QStringLiteral("median (c)/(b): ") + bench::decimal(viewMedian, 2) + QStringLiteral(" (goal 0.8 or more); median (c)/(a): ")
                         + bench::decimal(bench::percentile(bareRatios, 0.5), 2)));
    const double echoP95 = bench::percentile(echo.times(), 0.95);
    std::puts(qPrintable(QStringLiteral("echo in the second tab while (c) floods: p50 ") + bench::decimal(bench::percentile(echo.times(), 0.5))
                         + QStringLiteral(" ms, p95 ") + bench::decimal(echoP95) + QStringLiteral(" ms of ")
                         + QString::number(echo.times().size()) + QStringLiteral(" keys (goal p95 50 ms or less)")));
    QStringList missed;
    if (viewMedian < viewGoal) missed << QStringLiteral("median (c)/(b) ") + bench::decimal(viewMedian, 2);
    if (echo.times().empty() || echoP95 > echoGoal) missed << QStringLiteral("echo p95 ") + bench::decimal(echoP95) + QStringLiteral(" ms");
    std::puts(missed.isEmpty() ? "\nverdict: PASS, every goal met" : qPrintable(QStringLiteral("\nverdict: FAIL, missed: ") + missed.join(QStringLiteral(", "))));
    return missed.isEmpty() ? 0 : 1;
}
