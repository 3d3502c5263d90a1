#pragma once
// One event of an issue, as the service recommends it: exceptions, the kept thread's stack, the last
// breadcrumbs and the images without debug files.
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

struct SentryFrame {
    std::optional<QString> function;
    std::optional<QString> module;
    std::optional<QString> package;
    std::optional<QString> file;
    std::optional<qint64> line;
    bool inApp = false;
    std::optional<QString> address;

    QString symbol() const;
    std::optional<QString> location() const;
    bool isSymbolicated() const;

    bool operator==(const SentryFrame &) const = default;
};

struct SentryException {
    QString type;
    std::optional<QString> value;
    std::optional<QString> mechanism;
    std::optional<bool> handled;
    QList<SentryFrame> frames; // innermost first

    bool operator==(const SentryException &) const = default;
};

struct SentryBreadcrumb {
    std::optional<QDateTime> timestamp;
    std::optional<QString> category;
    std::optional<QString> level;
    std::optional<QString> message;

    bool operator==(const SentryBreadcrumb &) const = default;
};

struct SentryEventDetail {
    // A stack keeps at most this many frames, the innermost ones.
    static constexpr qsizetype frameLimit = 256;
    // The most recent breadcrumbs kept.
    static constexpr qsizetype breadcrumbLimit = 20;

    QString eventID;
    QString issueID;
    std::optional<QDateTime> date;
    std::optional<QString> release;
    std::optional<QString> environment;
    std::optional<QString> operatingSystem;
    std::optional<QString> device;
    std::optional<QString> app;
    std::optional<QString> message;    // a message event's text
    QList<SentryException> exceptions; // last reported first
    QList<SentryFrame> eventFrames;    // a stack of the event's own, outside any exception or thread
    std::optional<QString> threadName;
    QList<SentryFrame> threadFrames;
    QList<SentryBreadcrumb> breadcrumbs; // oldest first
    QStringList missingImages;

    // The first exception's stack that has frames, else the event's own, else the thread's.
    QList<SentryFrame> frames() const;
    bool framesFromException() const;
    qsizetype unsymbolicatedFrameCount() const;

    bool operator==(const SentryEventDetail &) const = default;
};

} // namespace orvane
