#pragma once
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvane {

// How a run talks to its debugger: one blocking request at a time, plus the events the adapter sent
// meanwhile. Implementations are shared objects (held by pointer), never copied.
class AppDebugTransport {
public:
    struct ProcessEvent {
        QString name; // "continued", "stopped", "exited" or "terminated"
        nlohmann::json body;
        bool operator==(const ProcessEvent &) const = default;
    };

    virtual ~AppDebugTransport() = default;

    // Sends one request and returns the response's body object (empty object when absent or not an object).
    virtual nlohmann::json request(const QString &command, const nlohmann::json &arguments, double timeout,
                                   bool ignoresCancellation = false) = 0;
    virtual std::vector<nlohmann::json> drainEvents() = 0;      // stopped bodies; empties both queues
    virtual std::vector<ProcessEvent> drainProcessEvents() = 0; // empties both queues
    virtual std::optional<nlohmann::json> exited() const = 0;
    virtual bool terminated() const = 0;
    virtual std::optional<qint64> reportedProcessID() const = 0;
    virtual void adapterExited() const = 0; // throws the failure / "Debug adapter exited unexpectedly"
    virtual void stop() = 0;
};

} // namespace orvane
