#pragma once
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// Another running copy of the application, and whether it runs confined (so that it may still keep
// its data in the earlier version's container).
struct RunningCopy {
    enum class Sandboxed { yes, no, unknown };

    std::int32_t pid = 0;
    std::optional<QString> bundle;

    // "Orvane at <bundle> (process <pid>)", or "Orvane at an unknown location (process <pid>)".
    QString description() const;

    // Yes for a process in a Flatpak sandbox or a snap's scope; no when its /proc entry reads and shows
    // neither; unknown when the process is gone or cannot be examined.
    static Sandboxed isSandboxed(std::int32_t pid);
    // The copies that may still use the container: those that are sandboxed or cannot be told apart.
    static std::vector<RunningCopy> mayUseContainer(const std::vector<RunningCopy> &copies);

    bool operator==(const RunningCopy &) const = default;
};

} // namespace orvane
