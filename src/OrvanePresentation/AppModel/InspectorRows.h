#pragma once
// The rows the debugger inspector lists, for a live stop or a saved one; each row's identity is its id.
#include "OrvaneHarnessCore/Projects/DebugFrame.h"
#include "OrvaneHarnessCore/Projects/DebugScope.h"
#include "OrvaneHarnessCore/Projects/DebugThread.h"
#include "OrvaneHarnessCore/Projects/DebugVariable.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orvane {

struct InspectorThread {
    std::int64_t id = 0;
    QString name;
    std::optional<QString> issue; // what a snapshot says is wrong with this thread; none for a live stop
    bool operator==(const InspectorThread &) const = default;

    static InspectorThread live(const DebugThread &thread);
};

struct InspectorFrame {
    std::int64_t id = 0;
    QString name;
    QString location;
    bool operator==(const InspectorFrame &) const = default;

    static InspectorFrame live(const DebugFrame &frame);
};

struct InspectorScope {
    std::int64_t id = 0; // a live stop's variables reference
    QString name;
    bool expensive = false;
    bool operator==(const InspectorScope &) const = default;

    static InspectorScope live(const DebugScope &scope);
};

struct InspectorVariable {
    QString id;
    QString name;
    QString value;
    QString type;                    // empty when unknown
    std::int64_t childReference = 0; // 0 or less: no children
    bool operator==(const InspectorVariable &) const = default;

    // `position` counts from the start of the listed reference's children, across pages.
    static InspectorVariable live(const DebugVariable &variable, std::int64_t reference, std::int64_t position);
};

// Where a frame is: "path:line", the path alone, the instruction pointer, or "Source location unavailable".
QString frameLocation(const std::optional<QString> &sourcePath, const std::optional<std::int64_t> &line,
                      const std::optional<QString> &instructionPointer);

} // namespace orvane
