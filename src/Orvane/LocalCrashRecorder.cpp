/*
 * Writes one text report when the process gets a fatal signal or ends through an uncaught
 * exception. The static state links the ordinary code to the handlers: start() puts the folder
 * path and a first context there before it installs them, and setTag() and setUser() rebuild the
 * context from the members. Both handlers pass the handling flag, call writeReport(), restore the
 * default action and let the signal end the process. start(), setTag() and setUser() belong on one
 * thread, because they share the idle context buffer.
 */
#include "Orvane/LocalCrashRecorder.h"

#include "Platform/FileOperations.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t contextCapacity = 4'096;
constexpr int maximumFrames = 128;

// Everything the handlers read is prepared beforehand in fixed storage: a crashing process may not
// allocate, lock or call into Qt.
struct CrashState {
    char directory[4'096] = {};
    // Two context buffers: the main thread fills the idle one and then publishes it, so a crash on another
    // thread always reads a complete text.
    char context[2][contextCapacity] = {};
    std::atomic<int> activeContext{0};
    std::atomic<bool> installed{false};
    // Set by the first handler to run and not cleared again, so a process writes at most one
    // report.
    std::atomic<bool> handling{false};
    alignas(16) char alternateStack[65'536] = {};
};

CrashState state;

// The decimal digits of a number, without allocating.
class Digits {
public:
    // Fills the buffer from its end: 407 puts '7', '0' and '4' at indexes 23, 22 and 21, and
    // size() is 3. The do loop still yields one digit for zero, and 24 places are enough for the
    // 20 digits of the largest 64-bit value.
    explicit Digits(unsigned long long value)
    {
        do {
            m_digits[--m_start] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    const char *begin() const { return m_digits + m_start; }
    std::size_t size() const { return sizeof m_digits - m_start; }

private:
    char m_digits[24];
    std::size_t m_start = sizeof m_digits;
};

class Out {
public:
    explicit Out(int fd) : m_fd(fd) {}
    Out &text(const char *s) { return bytes(s, std::strlen(s)); }
    // write() may take only part of the bytes or be interrupted, so it is repeated with what is
    // left. After another error the rest is dropped and the report goes on with its next piece.
    Out &bytes(const char *s, std::size_t length)
    {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, s, length);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return *this;
            s += written;
            length -= std::size_t(written);
        }
        return *this;
    }
    Out &decimal(unsigned long long value)
    {
        Digits digits(value);
        return bytes(digits.begin(), digits.size());
    }
    // Also built from the end: 0x1f stores 'f', '1', 'x' and '0' at indexes 17 down to 14. The
    // test i > 2 keeps two places for the prefix, which leaves room for exactly 16 digits.
    Out &hex(unsigned long long value)
    {
        char digits[18];
        int i = sizeof digits;
        do {
            digits[--i] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0 && i > 2);
        digits[--i] = 'x';
        digits[--i] = '0';
        return bytes(digits + i, sizeof digits - std::size_t(i));
    }

private:
    int m_fd;
};

// Appends to a fixed buffer, cutting what does not fit.
class Fixed {
public:
    Fixed(char *buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = 0; }
    Fixed &text(const char *s) { return bytes(s, std::strlen(s)); }
    // One byte stays reserved for the terminator, so a capacity of 4 keeps "abc" of "abcd". The
    // buffer is a valid C string after each call.
    Fixed &bytes(const char *s, std::size_t length)
    {
        while (length-- > 0 && m_length + 1 < m_capacity) m_buffer[m_length++] = *s++;
        m_buffer[m_length] = 0;
        return *this;
    }
    Fixed &decimal(unsigned long long value)
    {
        Digits digits(value);
        return bytes(digits.begin(), digits.size());
    }

private:
    char *m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

// Literals, because strsignal() is not async-signal-safe.
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    }
    return "signal";
}

bool hasFaultAddress(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

// Async-signal-safe only.
void writeReport(int signal, const void *address, const char *reason)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The part after the folder needs at most 52 characters (7 + 20 + 1 + 20 + 4) and a
    // terminator, so 64 extra bytes keep the file name from being cut.
    char path[sizeof state.directory + 64];
    Fixed name(path, sizeof path);
    name.text(state.directory).text("/crash-").decimal((unsigned long long)now.tv_sec).text("-").decimal((unsigned long long)::getpid()).text(".txt");

    // O_EXCL refuses a name that already exists, so an earlier report is not overwritten. On
    // failure there is no report, but the caller still ends the process.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Out out(fd);
    out.text("Orvane crash report\n");
    out.text("signal: ").text(signalName(signal)).text(" (").decimal((unsigned long long)signal).text(")\n");
    if (hasFaultAddress(signal)) out.text("address: ").hex((unsigned long long)(uintptr_t)address).text("\n");
    if (reason) out.text("reason: ").text(reason).text("\n");
    out.text("time: ").decimal((unsigned long long)now.tv_sec).text("\n");
    out.text("process: ").decimal((unsigned long long)::getpid()).text("\n");
    // The acquire pairs with the release in publishContext(), which makes the whole text visible
    // before its index.
    out.text(state.context[state.activeContext.load(std::memory_order_acquire)]);
    out.text("frames:\n");
    void *frames[maximumFrames];
    const int count = ::backtrace(frames, maximumFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void restoreDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void onCrashSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    if (!state.handling.exchange(true)) writeReport(signal, info ? info->si_addr : nullptr, nullptr);
    // The default action again ends the process the way it would have ended without the recorder.
    restoreDefault(signal);
    errno = savedErrno;
    ::raise(signal); // blocked while the handler runs: delivered, with the default action, as it returns

}

[[noreturn]] void onTerminate()
{
    // Runs as ordinary code before abort(). The flag is taken here so that the report carries the
    // reason, which a SIGABRT handler could not know.
    if (!state.handling.exchange(true)) {
        char reason[512];
        Fixed text(reason, sizeof reason);
        text.text("uncaught exception");
        // The type is null when no exception is being handled. The name is printed as the ABI
        // stores it, for example St13runtime_error, since demangling would allocate.
        if (const std::type_info *type = abi::__cxa_current_exception_type()) text.text(" of type ").text(type->name());
        writeReport(SIGABRT, nullptr, reason);
    }
    restoreDefault(SIGABRT);
    std::abort();
}

// Printable on one line.
QByteArray lineSafe(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes) {
        // A line break inside a tag would otherwise look like a further report line. The cast
        // matters where char is signed: bytes from 0x80 up would be negative and UTF-8 letters
        // would turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return bytes;
}

} // namespace

QString LocalCrashRecorder::standardDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Orvane/crash-reports");
}

LocalCrashRecorder::LocalCrashRecorder(QString directory) : m_directory(std::move(directory)) {}

// The path and context are stored before any handler exists, so a crash right after installation
// finds both. A repeated call refreshes them but returns at the installed flag, so the handlers
// and the choice about uncaught exceptions stay those of the first call.
void LocalCrashRecorder::start(const std::function<void(CrashReportOptions &)> &configure)
{
    CrashReportOptions options;
    if (configure) configure(options);
    m_environment = options.environment;

    try {
        platform::createDirectories(m_directory, 0700);
    } catch (const std::exception &) {
        // Without its folder a crash simply leaves no report.
    }
    const QByteArray directory = QFile::encodeName(m_directory);
    Fixed(state.directory, sizeof state.directory).bytes(directory.constData(), std::size_t(directory.size()));
    publishContext();

    if (state.installed.exchange(true)) return;
    // The first call loads the unwinder, which must not happen inside a handler.
    void *frame[1];
    ::backtrace(frame, 1);

    stack_t stack{};
    // A stack overflow leaves no room for a handler on the normal stack. sigaltstack() applies to
    // the calling thread only.
    stack.ss_sp = state.alternateStack;
    stack.ss_size = sizeof state.alternateStack;
    ::sigaltstack(&stack, nullptr);
    for (int signal : crashSignals) {
        struct sigaction action {};
        action.sa_sigaction = onCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    if (options.reportUncaughtExceptions) std::set_terminate(onTerminate);
}

void LocalCrashRecorder::setTag(const QString &name, const QString &value)
{
    m_tags.insert(name, value);
    publishContext();
}

void LocalCrashRecorder::setUser(const std::optional<QString> &userID)
{
    m_user = userID;
    publishContext();
}

void LocalCrashRecorder::publishContext()
{
    // With buffer 0 active this fills buffer 1, and the next call fills 0 again. Text past the
    // capacity is cut from the end, so the user line is lost before the tags, which come in order
    // of name.
    const int idle = 1 - state.activeContext.load(std::memory_order_relaxed);
    Fixed text(state.context[idle], contextCapacity);
    const QByteArray environment = lineSafe(m_environment);
    text.text("environment: ").bytes(environment.constData(), std::size_t(environment.size())).text("\n");
    for (auto tag = m_tags.cbegin(); tag != m_tags.cend(); ++tag) {
        const QByteArray name = lineSafe(tag.key());
        const QByteArray value = lineSafe(tag.value());
        text.text("tag ").bytes(name.constData(), std::size_t(name.size())).text(": ");
        text.bytes(value.constData(), std::size_t(value.size())).text("\n");
    }
    if (m_user) {
        const QByteArray user = lineSafe(*m_user);
        text.text("user: ").bytes(user.constData(), std::size_t(user.size())).text("\n");
    }
    state.activeContext.store(idle, std::memory_order_release);
}

} // namespace orvane
