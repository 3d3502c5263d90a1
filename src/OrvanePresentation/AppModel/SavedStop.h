#pragma once
#include "OrvanePresentation/AppModel/InspectorRows.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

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
    // Larger stop files are refused before they are read.
    static constexpr qint64 displayLimit = 67'108'864;
    // How much of a file becomes rows; the rest is ignored.
    static constexpr qsizetype threadLimit = 128;
    static constexpr qsizetype frameLimit = 128;
    static constexpr qsizetype scopeLimit = 16;
    static constexpr qsizetype variableLimit = 128;
    // Frames above the captured one whose scopes were kept.
    static constexpr qsizetype upperFrameLimit = 16;
    // Stop files listed per run: the last ones in name order.
    static constexpr qsizetype listLimit = 1000;

    QString capturedAt;
    QString description;
    QStringList issues;
    QList<InspectorThread> threads;
    QMap<std::int64_t, QList<InspectorFrame>> frames;
    std::optional<std::int64_t> capturedThread;
    std::optional<std::int64_t> capturedFrame;
    QList<InspectorScope> scopes;
    // The scopes kept of the captured thread's frames above the captured frame, by frame identifier; their
    // identifiers follow those of `scopes`.
    QMap<std::int64_t, QList<InspectorScope>> upperFrameScopes;
    QMap<std::int64_t, QList<InspectorVariable>> variables;
    // The registers kept of each register group, by the group row's childReference: a saved group
    // expands to them, as a live one does.
    QMap<std::int64_t, QList<InspectorVariable>> groupRegisters;
    // How many frames right above the captured one had their scopes left out (beyond the kept upper frames).
    qsizetype upperFramesNotKept = 0;
    bool operator==(const SavedStop &) const = default;

    // Reads one stop file through the evidence reader (no link followed, regular files only). Blocking.
    // Throws the system's error, or PresentationError for a file beyond the display limit.
    static SavedStop load(const QUrl &file);
    // The snapshot's issue for frames above the captured one whose scopes were left out.
    static QString upperFramesNotKeptText(qsizetype count);
    // What the inspector says in place of the values of one of those frames.
    static QString frameNotKeptText(qsizetype count);
    // The stop of a file's bytes. Throws the JSON reader's error for text that is no JSON object or
    // array, and PresentationError for an array; missing or mistyped keys take their defaults.
    static SavedStop read(const QByteArray &data);
};

// One frame object of a stop file at its index in the thread's frame list.
InspectorFrame savedFrame(const nlohmann::json &frame, qsizetype index);
// One variable object of a stop file at its index in its scope's list.
InspectorVariable savedVariable(const nlohmann::json &variable, qsizetype index, std::int64_t scopeID);

// The stop files ("*.json") of a run's stops folder, oldest first: numbers in names compare by value,
// case is ignored. No folder: none. Throws the system's error when the folder cannot be listed. Blocking.
QList<SavedStopChoice> listSavedStops(const QUrl &folder);

} // namespace orvane
