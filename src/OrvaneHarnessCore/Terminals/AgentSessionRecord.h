#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace orvane {

// 0001-01-01T00:00:00Z: an unknown time.
QDateTime distantPast();

// One past conversation found in an agent's own store.
struct AgentSessionRecord {
    TerminalAgent agent = TerminalAgent::claude;
    QString id;          // as the store gives it; also the record's identity
    QString title;       // cleaned, never empty
    QUrl directory;      // the working folder as a folder location, not standardised
    QDateTime updated;   // last activity; distantPast() when unknown

    // The record's agent and id with the folder standardised.
    TerminalConversation conversation() const;
    // The title cut to 60 characters, then " — " and the date and time unless the time is unknown.
    QString menuTitle() const;
    // The title, the date and time (when known) and the id, one per line.
    QString detail() const;

    bool operator==(const AgentSessionRecord &) const = default;
};

} // namespace orvane
