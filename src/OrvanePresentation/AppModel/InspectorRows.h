#pragma once
// The rows the debugger inspector lists, for a live stop or a saved one; each row's identity is its id.
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orvane {

struct InspectorThread {
    std::int64_t id = 0;
    QString name;
    std::optional<QString> issue; // what a snapshot says is wrong with this thread; none for a live stop
    bool operator==(const InspectorThread &) const = default;
};

struct InspectorFrame {
    std::int64_t id = 0;
    QString name;
    QString location;
    bool operator==(const InspectorFrame &) const = default;
};

struct InspectorScope {
    std::int64_t id = 0; // a live stop's variables reference
    QString name;
    bool expensive = false;
    bool operator==(const InspectorScope &) const = default;
};

struct InspectorVariable {
    QString id;
    QString name;
    QString value;
    QString type;                    // empty when unknown
    std::int64_t childReference = 0; // 0 or less: no children
    bool operator==(const InspectorVariable &) const = default;
};

} // namespace orvane
