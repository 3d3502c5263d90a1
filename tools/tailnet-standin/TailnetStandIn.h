#pragma once
// A loopback tailnet engine behind the adapter's call table, for tests and local runs. Node N of realm R
// has the address 127.77.R.N (a realm per control address, in order of first use; a node keeps its
// address in its folder's state file). Listening binds that address; dialling binds it too, then
// connects, so the far end sees the dialler's real address. Bytes go in clear: it binds and dials only
// 127.0.0.0/8 and refuses any other control address. Fault hooks script every failure the adapter handles.
#include "TavrinRemote/TailnetCalls.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace orvane::tailnet {

const orvane_tailnet_calls *standInCalls();

// The words of its log lines that the adapter watches for.
namespace StandInLog {
inline constexpr const char *engineWord = "loopnet";
inline constexpr const char *readerName = "loopnet/logbuf.(*Reader).Line";
} // namespace StandInLog

struct StandInFaults {
    std::optional<QString> failUp;    // up fails with this last error
    std::optional<QString> failClose; // close fails with this last error
    bool failWatch = false;           // watch cannot be set up
    bool loginRequired = false;       // up leaves the node in "login-required" with a login address
    bool noAddresses = false;
    std::optional<int> loopbackPort;  // the proxy port reported
    bool loopbackWithoutAddress = false;
    bool hangUp = false;   // up blocks until releaseHangs(), or fails "node closed" once its node is closed
    bool hangDial = false; // dial likewise
    std::optional<int> acceptResult; // the next accepts fail with this result…
    QString acceptError;              // …and this last error text
};

// Applies to every node; cleared with a fresh value.
void setFaults(const StandInFaults &faults);
// Lets every hung call go on as if no hang had been set.
void releaseHangs();
// The calls blocked in a hang right now.
int hungCalls();
// Writes raw bytes into a node's log descriptor.
void writeLog(int node, const QByteArray &bytes);
// Bytes written into a node's log descriptor that the reader has not taken yet.
int logBacklog(int node);
// Sends one bus message to the node's watch (null texts: absent).
void postBus(int node, const char *state, const char *browseURL, const char *errorMessage);
// Breaks the node's watch.
void dropWatch(int node);
// The node handles started so far, newest last.
QList<int> startedNodes();
// Forgets every node and realm (a fresh "process").
void reset();

} // namespace orvane::tailnet
