#pragma once
// A loopback tailnet engine behind the adapter's call table, for tests and local runs, built as a library
// the application loads (`orvane_tailnet_engine_calls`). A node has an address of its realm's /16
// (LoopnetAddresses.h; a realm per control address, in order of first use; a node keeps its address in its
// folder's state file).
// The addresses are names: links are Unix-domain stream sockets in a network folder inside this user's
// private folder (mode 0700, checked before each use), so only this user's processes can listen, dial or
// pose as a node. A listener on :port is the socket file "<address>:<port>"; a dial binds a socket file
// named after its node's address first, so the far end learns the dialler's address from the name. Nodes
// of one control plane share a network; nodes without one share it only within their process. Bytes go
// in clear. Fault hooks script every failure the adapter handles.
#include "TavrinRemote/TailnetCalls.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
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
    bool hangClose = false; // close blocks until releaseHangs()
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
// Forgets every node and realm (a fresh "process") and removes the network folders it made.
void reset();

// Where this user's folder of networks may be. Not $XDG_RUNTIME_DIR nor $HOME: every process of the user
// must find the same folder whatever its environment says.
struct BaseFolderPlaces {
    QString runtime;   // /run/user/<uid>
    QString home;      // the home the password database gives
    QString temporary; // /tmp
    static BaseFolderPlaces system();
};
// The first of: "orvane-loopnet" in the runtime folder when it is the user's private one; "orvane-loopnet"
// in the home's ".cache" when the home is the user's and socket paths below it fit in sun_path; a private
// folder made in the temporary folder ("orvane-loopnet-" and six random characters) whose name
// ".cache/orvane-loopnet.folder" keeps for the user's other processes; without a home of the user's, one
// such folder for this process alone. Never a name that another user could make first.
QString chooseBaseFolder(const BaseFolderPlaces &places);
// This process's choice, made once (until useBaseFolderPlaces).
QString baseFolder();
// Tests: the places the next baseFolder() chooses among (none: the user's own). Only while no node runs.
void useBaseFolderPlaces(const std::optional<BaseFolderPlaces> &places);
// Makes the folder (mode 0700) unless it exists, then checks it: empty when it is a folder, not a link,
// of this user's with mode 0700 exactly; else why it is refused.
QString preparePrivateFolder(const QString &path);
// The folder of the network that a node with this control address joins from this process.
QString networkFolder(const QString &controlURL);
// The socket file of a listener on address:port in that network.
QString listenerPath(const QString &controlURL, const QString &address, int port);

} // namespace orvane::tailnet
