#pragma once
#include "OrvanePresentation/AppModel/InspectorRows.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// One stop file of a run, listed by the inspector; its identity is its url.
struct SavedStopChoice {
    QUrl url;
    QString title; // the file name without its extension ("stop-3")
    bool operator==(const SavedStopChoice &) const = default;
};

// What the inspector shows of one stop file.
struct SavedStop {
    QString capturedAt;
    QString description;
    QStringList issues;
    QList<InspectorThread> threads;
    QMap<std::int64_t, QList<InspectorFrame>> frames;
    std::optional<std::int64_t> capturedThread;
    std::optional<std::int64_t> capturedFrame;
    QList<InspectorScope> scopes;
    QMap<std::int64_t, QList<InspectorVariable>> variables;
    bool operator==(const SavedStop &) const = default;
};

} // namespace orvane
