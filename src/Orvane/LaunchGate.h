#pragma once
#include "Orvane/LaunchMaintenance.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace orvane {

class SingleInstance;

// Runs before any window: records which instance relaunched this one, has the data root prepared and,
// while preparation is blocked, holds the launch in an alert of its own. Once ready it makes this the
// one copy on its data root, or hands the arguments to the copy that is.
class LaunchGate {
public:
    enum class Choice { tryAgain, useDefault, reveal, quit };

    struct Timing {
        std::chrono::milliseconds relaunchWait{30'000};
        std::chrono::milliseconds slice{50};
        // For the answer of the copy that holds the data folder, once reached.
        std::chrono::milliseconds handOverWait{15'000};
        // For a copy that holds the data folder but is still starting to publish its name.
        std::chrono::milliseconds publishWait{5'000};
    };

    // What the gate does to the world; tests replace them.
    struct Seams {
        // Ends the process; the default never returns.
        std::function<void(int status)> exit;
        // Starts a new instance with these arguments and environment; `completed` is called on the GUI
        // thread, later, with the failure's description or none.
        std::function<void(const QStringList &arguments, const QMap<QString, QString> &environment,
                           std::function<void(std::optional<QString> failure)> completed)>
            open;
        std::function<void(const QStringList &folders)> reveal;
        // Seconds on a clock that only moves forward.
        std::function<double()> clock;
        // Shows the alert modally; the default runs its own event loop, which a request to quit (SIGTERM,
        // SIGINT, SIGHUP) ends as Quit Orvane does.
        std::function<void(QMessageBox &alert)> runAlert;
        // The arguments without the program path.
        std::function<QStringList()> arguments;
        Timing timing;

        static Seams live();
    };

    static Seams &seams();

    // The instance that relaunched this one, 0 for none. Written once, before preparation.
    static std::atomic<std::int32_t> relaunchingPID;
    // The ready preparation, for the application object.
    static std::optional<LaunchMaintenance> &prepared();
    // This copy's hold on its data root, once the gate has passed.
    static SingleInstance *instance();

    static void run();
    // A launch the data folder refuses: said on stderr and in the alert, which lets the user try again
    // or quit with status 1.
    static void refuse(const QString &title, const QString &message, const QString &root, const QMap<QString, QString> &environment);
    // Every way out ends the process or relaunches it.
    static void showBlocked(const LaunchMaintenance::Block &block, const QMap<QString, QString> &environment);
    // On success the process ends; otherwise the text to show under the alert.
    static QString relaunch(const QMap<QString, QString> &environment, bool activates);

    // The process environment as a dictionary.
    static QMap<QString, QString> readEnvironment();
    // Removes a valid ORVANE_RELAUNCH_AFTER_PID from the process environment and records it.
    static void recordRelaunchingPID(const QMap<QString, QString> &environment);
    // An optional sign and decimal digits only, within 32 bits.
    static std::optional<std::int32_t> parseProcessNumber(const QString &text);

    // The alert for one round, with the choice of each of its buttons in order.
    static std::unique_ptr<QMessageBox> makeAlert(const LaunchMaintenance::Block &block, const std::optional<QString> &failure,
                                                  std::vector<Choice> &choices);
};

} // namespace orvane
