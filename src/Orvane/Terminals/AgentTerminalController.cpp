/*
 * Drives one tab's terminal: it builds the input bridge and the view, connects the view's signals
 * to its own handlers and passes their results to the AppTerminals model under the tab's id.
 * Output comes in through the sink, which feeds both the view and a progress tracker. Each started
 * output gets a generation number, and progress answers or status lists that belong to another
 * generation are dropped. The tracker and the status list each set a working flag, and the tab
 * counts as working while either is set.
 */
#include "Orvane/Terminals/AgentTerminalController.h"

#include "Orvane/Components/OvTheme.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalInputBridge.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>

namespace orvane {

namespace {

// Says clipboardLimit (1048576 bytes) in words, so the two must change together.
const QString pasteTooLarge = QStringLiteral("The paste is too large. Paste at most 1 MiB at a time.");

} // namespace

AgentTerminalController::AgentTerminalController(const QUuid &id, AppTerminals *terminals, QObject *parent)
    : QObject(parent), m_id(id), m_terminals(terminals)
{
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    beep = [] { QApplication::beep(); };
    // The timer starts at the first call; the shared pointer lets copies of the function read the
    // same timer.
    now = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) clock->start();
        return clock->elapsed();
    };
    QPointer<AppTerminals> model = terminals;
    m_input = std::make_unique<TerminalInputBridge>([model, id](const QByteArray &bytes) {
        if (model) model->input(bytes, id);
    });
    const QString label = id.toString(QUuid::WithoutBraces).toUpper();
    m_view = std::make_unique<AgentTerminalViewHost>(*m_input, label);
    m_view->setObjectName(QStringLiteral("agent-terminal-") + label);
    // The pane that shows the tab names it after what runs there.
    m_view->setAccessibleName(QStringLiteral("Terminal"));
    // The program takes every key it would take in xterm (F10, Alt and a letter, Ctrl+Q, Ctrl+R);
    // the window keeps this one.
    m_view->setAccessibleDescription(QString::fromUtf8(keyboardBackNote));
    // Only a controlling window's pastes leave as remote actions, bounded here before any byte goes.
    m_view->acceptPaste = [model](const QString &text) {
        // Pastes that are not diverted pass unchecked. For diverted ones an empty paste is refused
        // without a notice, and the size counts UTF-8 bytes, not characters: 600,000 two-byte
        // letters make 1,200,000 bytes and are refused.
        if (!model || !model->remoteLink) return true;
        if (!model->remoteLink->divertsActions()) return true;
        if (text.isEmpty()) return false;
        if (text.toUtf8().size() <= clipboardLimit) return true;
        model->setIssue(pasteTooLarge);
        return false;
    };
    connect(m_view.get(), &TerminalEmulatorView::gridSizeChanged, this, [this](int columns, int rows) {
        if (m_terminals) m_terminals->resize(m_id, columns, rows);
    });
    connect(m_view.get(), &TerminalEmulatorView::programStatusChanged, this, &AgentTerminalController::statusListChanged);
    connect(m_view.get(), &TerminalEmulatorView::bellRang, this, &AgentTerminalController::bell);
    connect(m_view.get(), &TerminalEmulatorView::linkActivated, this, &AgentTerminalController::openLink);
    connect(m_view.get(), &TerminalEmulatorView::clipboardWriteRequested, this, &AgentTerminalController::clipboardWrite);
}

AgentTerminalController::~AgentTerminalController()
{
    // The view's emulator thread ends before the bridge it sends through.
    m_view->shutdown();
}

void AgentTerminalController::setAllowClipboardWrites(bool allow)
{
    if (allow == m_allowClipboardWrites) return;
    m_allowClipboardWrites = allow;
    Q_EMIT allowClipboardWritesChanged();
}

int AgentTerminalController::resetOutputState()
{
    // Raised before anything is cleared, so answers and status lists from the former output no
    // longer match.
    m_outputGeneration += 1;
    m_progress->reset();
    m_progressWorking = false;
    m_statusWorking = false;
    if (m_reportedStatus) {
        m_reportedStatus.reset();
        Q_EMIT reportedStatusChanged();
    }
    m_view->programExited();
    reportWorking();
    return m_outputGeneration;
}

void AgentTerminalController::reportWorking()
{
    if (m_terminals) m_terminals->setWorking(m_id, m_progressWorking || m_statusWorking);
}

AppTerminals::OutputSink AgentTerminalController::outputSink()
{
    const int generation = resetOutputState();
    m_view->restart();
    std::shared_ptr<TerminalEmulatorView::Feeder> feeder = m_view->feeder();
    QPointer<AgentTerminalController> self(this);
    // The tracker, stamp and feeder are held by shared pointer, so the sink does not depend on the
    // controller's lifetime. The controller is reached in the queued call alone, on the GUI
    // thread, after its guarded pointer is tested.
    return [tracker = m_progress, stamp = m_feedStamp, feeder, generation, self](const QByteArray &chunk,
                                                                                  std::function<void()> completion) {
        const std::optional<bool> answer = tracker->feed(chunk);
        if (QThread::currentThread() == qApp->thread()) {
            stamp->set(generation);
            feeder->feed(chunk, std::move(completion));
        } else {
            feeder->feed(chunk, std::move(completion));
            stamp->set(generation);
        }
        if (!answer) return;
        QMetaObject::invokeMethod(qApp, [self, generation, working = *answer] {
            if (self) self->progressAnswer(generation, working);
        }, Qt::QueuedConnection);
    };
}

void AgentTerminalController::progressAnswer(int generation, bool working)
{
    // An answer queued under generation 3 is ignored once a restart has made it 4; an unchanged
    // one is not reported again.
    if (generation != m_outputGeneration || working == m_progressWorking) return;
    m_progressWorking = working;
    reportWorking();
}

void AgentTerminalController::statusListChanged(const QList<TerminalEmulatorView::ProgramStatus> &list)
{
    // The list carries no generation itself; the stamp set by the sink tells which output it
    // belongs to.
    if (m_feedStamp->value() != m_outputGeneration) return;
    using State = TerminalEmulatorView::ProgramStatus::State;
    auto any = [&](State state) {
        return std::any_of(list.begin(), list.end(), [&](const auto &record) { return record.state == state; });
    };
    std::optional<QString> text;
    // One text stands for the whole list, by this order of states: a done and a working record
    // give "Working". An empty list clears the text.
    if (any(State::blocked))
        text = QStringLiteral("Needs Input");
    else if (any(State::working))
        text = QStringLiteral("Working");
    else if (any(State::error))
        text = QStringLiteral("Agent Error");
    else if (any(State::done))
        text = QStringLiteral("Done");
    if (text != m_reportedStatus) {
        m_reportedStatus = text;
        Q_EMIT reportedStatusChanged();
    }
    // Kept apart from the text: with a blocked and a working record the tab reads "Needs Input"
    // and still counts as working.
    m_statusWorking = any(State::working);
    reportWorking();
    if (m_terminals) m_terminals->setBlocked(m_id, any(State::blocked));
}

void AgentTerminalController::bell()
{
    // A visible view beeps, at most every 200 ms; the mark is set every time.
    if (m_view->isVisible() && m_view->window() && m_view->window()->isVisible()
        && (!m_lastBeep || now() - *m_lastBeep >= beepInterval)) {
        // Set by audible bells alone: after a beep at 1000 ms, a bell at 1150 is silent and one at
        // 1200 beeps.
        m_lastBeep = now();
        if (beep) beep();
    }
    if (m_terminals) m_terminals->ringBell(m_id);
}

void AgentTerminalController::openLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return;
    const QString scheme = url.scheme().toLower();
    // The link comes from the terminal's content, so the schemes are limited to web and mail; a
    // file: link is ignored.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")) return;
    if (openURL) openURL(url);
}

void AgentTerminalController::clipboardWrite(const QByteArray &bytes)
{
    if (!m_allowClipboardWrites || bytes.size() > clipboardLimit) return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens as the result becomes a QString, so hasError has to be asked afterwards.
    // Invalid or cut-off UTF-8 leaves the clipboard as it was.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return;
    QApplication::clipboard()->setText(text);
}

void AgentTerminalController::applyPalette(const DesignPalette &palette)
{
    const QColor surface = designColor(palette.surface);
    const QColor text = designColor(palette.text);
    const QColor accent = designColor(palette.accent);
    m_view->setColors(text, surface, accent, withOpacity(accent, 0.25), accent);
}

} // namespace orvane
