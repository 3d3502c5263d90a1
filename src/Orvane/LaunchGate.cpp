/*
 * Settles whether this process may go on with its data folder: it has the folder prepared, claims
 * it, and otherwise ends or restarts itself. run is the entry. It either stores the claim and the
 * prepared result, to be read later through instance() and prepared(), or enters showBlocked,
 * which shows a modal alert in a loop. Try Again does not repeat the work here but starts a new
 * process through relaunch. Exit, process start, clock and alert go through replaceable seams, so
 * the code after an exit call still returns in case a substitute comes back.
 */
#include "Orvane/LaunchGate.h"

#include "Orvane/App/TerminationSignals.h"
#include "Orvane/Components/OvAlert.h"
#include "Orvane/SingleInstance.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/FileReveal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orvane {

namespace {

// relaunch writes its own process number under this name for the new process, where
// recordRelaunchingPID reads it.
const QString relaunchVariable = QStringLiteral("ORVANE_RELAUNCH_AFTER_PID");

// makeAlert sets this text as the button's object name and showBlocked compares it, so each choice
// needs a text of its own.
const char *identifierOf(LaunchGate::Choice choice)
{
    switch (choice) {
    case LaunchGate::Choice::tryAgain: return "launch-try-again";
    case LaunchGate::Choice::useDefault: return "launch-use-default-folder";
    case LaunchGate::Choice::reveal: return "launch-show-in-finder";
    case LaunchGate::Choice::quit: return "launch-quit";
    }
    return "";
}

// Owns the claim, so that it stays held after run has returned. instance() lends a raw pointer to
// it, which is null until run stores a claim.
std::unique_ptr<SingleInstance> &heldInstance()
{
    static std::unique_ptr<SingleInstance> held;
    return held;
}

// The new process gets the variables in the map in place of those of this process, so a caller
// passes the whole environment and not just its additions.
void openInstance(const QStringList &arguments, const QMap<QString, QString> &environment,
                  std::function<void(std::optional<QString>)> completed)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    QProcessEnvironment variables;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    std::optional<QString> failure;
    if (!process.startDetached()) failure = process.errorString();
    // Queued on failure as well as success, so completed does not run before this function
    // returns. The caller has to let the event loop run to hear of it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completed = std::move(completed), failure] { completed(failure); }, Qt::QueuedConnection);
}

} // namespace

std::atomic<std::int32_t> LaunchGate::relaunchingPID{0};

LaunchGate::Seams LaunchGate::Seams::live()
{
    Seams seams;
    seams.exit = [](int status) {
        // _Exit runs no destructors or exit handlers and need not flush streams, so buffered
        // output could be lost without this.
        std::fflush(nullptr);
        // Nothing of the application has started; the GUI application object stays where it is.
        std::_Exit(status);
    };
    seams.open = &openInstance;
    seams.reveal = [](const QStringList &folders) {
        const FileReveal reveal = FileReveal::live();
        for (const QString &folder : folders) reveal.reveal(fileLocation(folder, true));
    };
    seams.clock = [] {
        // The first call starts the timer, so only the difference between two readings means
        // something.
        static QElapsedTimer timer;
        if (!timer.isValid()) timer.start();
        return double(timer.nsecsElapsed()) / 1e9;
    };
    seams.runAlert = [](QMessageBox &alert) {
        // Nothing else of the application listens for these yet; a request that came earlier waits in
        // the hold and closes the alert at once.
        const std::unique_ptr<TerminationSignals> quitRequests = TerminationSignals::install();
        // quitRequests must live until exec returns. It can be null, and the alert then runs
        // without it. reject() closes the alert with no button clicked, which showBlocked takes as
        // quit.
        if (quitRequests) QObject::connect(quitRequests.get(), &TerminationSignals::received, &alert, [&alert] { alert.reject(); });
        alert.exec();
    };
    seams.arguments = [] { return QCoreApplication::arguments().mid(1); };
    return seams;
}

LaunchGate::Seams &LaunchGate::seams()
{
    static Seams seams = Seams::live();
    return seams;
}

std::optional<LaunchMaintenance> &LaunchGate::prepared()
{
    static std::optional<LaunchMaintenance> value;
    return value;
}

SingleInstance *LaunchGate::instance()
{
    return heldInstance().get();
}

QMap<QString, QString> LaunchGate::readEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys()) environment.insert(key, system.value(key));
    return environment;
}

// "-12" sets negative, reads 1 and then 12, and gives -12. An empty text, a sign alone, a space or
// a second sign gives no value.
std::optional<std::int32_t> LaunchGate::parseProcessNumber(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Stopping just past 2^32 keeps the 64-bit value from overflowing, however many digits
        // follow. The exact range is checked after the sign is applied, so that -2147483648 passes
        // and 2147483648 does not.
        if (value > qint64(1) << 32) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return std::int32_t(value);
}

void LaunchGate::recordRelaunchingPID(const QMap<QString, QString> &environment)
{
    const auto found = environment.constFind(relaunchVariable);
    if (found == environment.cend()) return;
    const auto pid = parseProcessNumber(found.value());
    // A malformed number leaves both the variable and the stored 0 as they are.
    if (!pid) return;
    // Keeps programs started later from inheriting a number that no longer applies. The map read
    // earlier still holds it, and relaunch replaces it there.
    qunsetenv(relaunchVariable.toLatin1().constData());
    relaunchingPID.store(*pid);
}

void LaunchGate::run()
{
    const QMap<QString, QString> environment = readEnvironment();
    // Must come before prepare, whose list of other copies leaves this process number out. The
    // process that relaunched this one may still be ending and would otherwise count as an open
    // copy.
    recordRelaunchingPID(environment);
    LaunchMaintenance::Preparation preparation = LaunchMaintenance::prepare(environment);
    if (preparation.blocked) {
        showBlocked(*preparation.blocked, environment);
        return;
    }

    // One copy per data root, on a folder that is this user's alone: a later copy hands its arguments
    // to the copy that holds it, and says so and fails when it cannot, so that nothing asked of it is
    // dropped quietly.
    const QString root = preparation.ready->storageRoot;
    SingleInstance::Claim claim = SingleInstance::Claim::unavailable;
    QString problem;
    std::unique_ptr<SingleInstance> held = SingleInstance::claim(root, &claim, &problem);
    if (claim == SingleInstance::Claim::refused) {
        const Timing &timing = seams().timing;
        // No value means the arguments were delivered, and this copy ends with status 0. Otherwise
        // it holds the reason, which goes into the message below.
        const auto failure = SingleInstance::handOver(root, seams().arguments(), timing.handOverWait, timing.publishWait);
        if (!failure) {
            seams().exit(0);
            return;
        }
        // The holder may have ended while this copy waited for it; then this copy holds the folder.
        held = SingleInstance::claim(root, &claim, &problem);
        // The second attempt has overwritten claim and problem, so the check for forbidden below
        // covers both attempts.
        if (claim == SingleInstance::Claim::refused) {
            refuse(QStringLiteral("Orvane is already open"),
                   QStringLiteral("Orvane is already open with the data folder %1, but this copy could not hand its arguments to it. %2 "
                                  "Nothing was opened.")
                       .arg(root, *failure),
                   root, environment);
            return;
        }
    }
    if (claim == SingleInstance::Claim::forbidden) {
        refuse(QStringLiteral("Orvane cannot use its data folder"), problem, root, environment);
        return;
    }
    // Not a reason to stop: this copy goes on and only reports it. held is tested first because a
    // claim that is neither refused nor forbidden may still come without an object.
    if (held && !held->listening()) {
        const QString sentence = QStringLiteral("Orvane cannot take projects from copies opened later on the data folder %1: %2\n")
                                     .arg(root, held->listenFailure());
        std::fputs(sentence.toLocal8Bit().constData(), stderr);
    }
    // Reached only once nothing stops the launch, so a blocked or refused launch leaves both
    // empty.
    heldInstance() = std::move(held);
    prepared() = std::move(*preparation.ready);
}

void LaunchGate::refuse(const QString &title, const QString &message, const QString &root, const QMap<QString, QString> &environment)
{
    // Written and flushed before the alert, which may stay open for long, so a terminal shows the
    // reason at once.
    std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Try Again opens a new copy, which goes through all of it again.
    LaunchMaintenance::Block block{title, message, {root}, nullptr, nullptr};
    // Quitting after a refusal reports failure to whatever started the process. The two null
    // functions above mean that Try Again relaunches without a check and that no default folder is
    // offered.
    block.quitStatus = 1;
    showBlocked(block, environment);
}

// Builds a new alert for each round, because the failure text can change between rounds. A block
// with folders but no useDefault gives the choices tryAgain, reveal and quit.
std::unique_ptr<QMessageBox> LaunchGate::makeAlert(const LaunchMaintenance::Block &block, const std::optional<QString> &failure,
                                                   std::vector<Choice> &choices)
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setObjectName(QStringLiteral("launch-blocked"));
    alert->setWindowTitle(QStringLiteral("Orvane"));
    applyDesignAlert(*alert);
    // Paths and system messages may hold characters that would be read as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(block.title);
    alert->setInformativeText(failure ? block.message + QStringLiteral("\n\n") + *failure : block.message);
    choices.clear();
    auto add = [&](const QString &title, QMessageBox::ButtonRole role, Choice choice) {
        QPushButton *button = alert->addButton(title, role);
        button->setObjectName(QString::fromLatin1(identifierOf(choice)));
        choices.push_back(choice);
        return button;
    };
    QPushButton *tryAgain = add(QStringLiteral("Try Again"), QMessageBox::AcceptRole, Choice::tryAgain);
    if (block.useDefault) add(QStringLiteral("Use Default Folder"), QMessageBox::ActionRole, Choice::useDefault);
    if (!block.folders.isEmpty()) add(QStringLiteral("Show in File Manager"), QMessageBox::ActionRole, Choice::reveal);
    QPushButton *quit = add(QStringLiteral("Quit Orvane"), QMessageBox::RejectRole, Choice::quit);
    alert->setDefaultButton(tryAgain);
    alert->setEscapeButton(quit);
    return alert;
}

void LaunchGate::showBlocked(const LaunchMaintenance::Block &block, const QMap<QString, QString> &environment)
{
    // Lives across the rounds, so the text of the last failed attempt is still there after the
    // folders were shown.
    std::optional<QString> failure;
    for (;;) {
        std::vector<Choice> choices;
        const std::unique_ptr<QMessageBox> alert = makeAlert(block, failure, choices);
        seams().runAlert(*alert);
        // Buttons are matched by their identifiers: the layout orders them by role, not as added.
        Choice choice = Choice::quit;
        if (const QAbstractButton *pressed = alert->clickedButton()) {
            for (const Choice candidate : choices) {
                if (pressed->objectName() == QLatin1String(identifierOf(candidate))) choice = candidate;
            }
        }

        switch (choice) {
        case Choice::tryAgain:
            // While remains returns a text the obstacle is still there and a new process would be
            // blocked again, so the text is shown instead of relaunching.
            if (block.remains) {
                if (auto text = block.remains()) {
                    failure = text;
                    break;
                }
            }
            failure = relaunch(environment, true);
            break;
        case Choice::useDefault:
            if (auto text = block.useDefault ? block.useDefault() : std::nullopt) {
                failure = text;
                break;
            }
            // The new process prepares the folder from the start and finds what useDefault left;
            // nothing is carried over in memory.
            failure = relaunch(environment, true);
            break;
        case Choice::reveal:
            seams().reveal(block.folders);
            break;
        case Choice::quit:
            seams().exit(block.quitStatus);
            return;
        }
    }
}

QString LaunchGate::relaunch(const QMap<QString, QString> &environment, bool activates)
{
    // Linux has no notion of bringing a new process to the front from here; the window manager decides.
    Q_UNUSED(activates);
    struct Result {
        bool done = false;
        std::optional<QString> failure;
    };
    QMap<QString, QString> variables = environment;
    // Replaces a number that an earlier relaunch may have left in the map.
    variables.insert(relaunchVariable, QString::number(::getpid()));
    // Shared with the callback, which can still come after the wait has ended and this function
    // has returned.
    auto result = std::make_shared<Result>();
    seams().open(seams().arguments(), variables, [result](std::optional<QString> failure) {
        result->failure = std::move(failure);
        result->done = true;
    });

    const Timing &timing = seams().timing;
    // The clock counts seconds and the wait milliseconds: a reading of 12.0 with 30000 ms gives a
    // deadline of 42.0.
    const double deadline = seams().clock() + double(timing.relaunchWait.count()) / 1000.0;
    while (!result->done) {
        if (seams().clock() >= deadline) {
            if (!result->done) return QStringLiteral("Orvane did not open again. Quit Orvane and open it again.");
            break;
        }
        // The callback arrives through the event loop, so the wait runs it in short slices and
        // looks at the result and the deadline between them.
        QEventLoop slice;
        QTimer::singleShot(timing.slice, &slice, &QEventLoop::quit);
        slice.exec();
    }
    if (!result->failure) {
        seams().exit(0);
        return {};
    }
    return QStringLiteral("Orvane cannot open again: ") + *result->failure + QStringLiteral(" Quit Orvane and open it again.");
}

} // namespace orvane
