// Runs one data-folder migration and kills itself with SIGKILL just before or just after the k-th call
// of any of its hooks, so the tests can look at what every interruption leaves behind.
//   migration-kill-helper CONTAINER DESTINATION DEFAULTS_FILE before|after|never K EPOCH_SECONDS
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"

#include <QtCore/QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using orvane::ContainerMigration;

namespace {

enum class When { before, after, never };
When when = When::never;
int target = 0;
int calls = 0;

template <typename Body>
auto hooked(Body body)
{
    ++calls;
    if (when == When::before && calls == target) ::raise(SIGKILL);
    struct After {
        ~After()
        {
            if (when == When::after && calls == target) ::raise(SIGKILL);
        }
    } after;
    return body();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fputs("usage: migration-kill-helper CONTAINER DESTINATION DEFAULTS before|after|never K EPOCH\n", stderr);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[4]);
    when = mode == QLatin1String("before") ? When::before : mode == QLatin1String("after") ? When::after : When::never;
    target = std::atoi(argv[5]);
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(std::atoll(argv[6]), Qt::UTC);

    const ContainerMigration::Defaults defaults = ContainerMigration::Defaults::of(platform::UserDefaults(QString::fromLocal8Bit(argv[3])));
    ContainerMigration::System system{
        [] { return hooked([] { return false; }); },
        [moment] { return hooked([moment] { return moment; }); },
        [](const QString &from, const QString &to) { hooked([&] { ContainerMigration::System::defaultRename(from, to); }); },
        [](const QString &at, const QString &to) { hooked([&] { ContainerMigration::System::defaultLink(at, to); }); },
        [](const QString &message) { hooked([&] { std::fprintf(stderr, "%s\n", message.toUtf8().constData()); }); },
        ContainerMigration::Defaults{
            [defaults](const QString &key) { return hooked([&] { return defaults.value(key); }); },
            [defaults](const platform::DefaultsValue &value, const QString &key) { hooked([&] { defaults.set(value, key); }); },
            [defaults](const QString &key) { hooked([&] { defaults.remove(key); }); },
        },
    };
    const ContainerMigration migration({QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])}, system);
    const ContainerMigration::Outcome outcome = migration.run();
    std::printf("%s\n%d\n", outcome.description().toUtf8().constData(), calls);
    return 0;
}
