/*
 * Describes one user operation as a value: a variant of small structs, one for each operation,
 * with a Kind that mirrors the variant's index. The static functions build the values,
 * RemoteWorkspaceLink::intercept records them, and RemoteWorkspaceLink::message later maps their
 * fields onto the shared fields of a message body. Larger arguments are not held here but wait in
 * the link's staged slots, so an action that needs one must be turned into a message while its
 * slot is still filled. Equality compares the held alternative and its fields, not the staged
 * values.
 */
#pragma once
#include "OrvaneHarnessCore/Git/GitOperation.h"
#include "OrvanePresentation/Remote/RemoteControl.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace orvane {

// An operation of a mirroring window staged for the host it controls, with what the host needs to
// perform it.
struct RemoteWorkspaceAction {
    struct SelectProject {
        // None is a valid value and is sent as a body without a projectID.
        std::optional<QUuid> id;
        bool operator==(const SelectProject &) const = default;
    };
    // Has the same shape as SelectScheme and SelectDestination, yet must stay its own type: the
    // variant picks its alternative by type, and the alternative is what gives the action its Kind
    // and name. The id of all three travels in the body's `value`.
    struct SelectTarget {
        std::optional<QString> id;
        bool operator==(const SelectTarget &) const = default;
    };
    struct SelectScheme {
        std::optional<QString> id;
        bool operator==(const SelectScheme &) const = default;
    };
    struct SelectConfiguration {
        QString configuration;
        bool operator==(const SelectConfiguration &) const = default;
    };
    struct SelectDestination {
        std::optional<QString> id;
        bool operator==(const SelectDestination &) const = default;
    };
    struct AddProject {
        // Travels in the body's `value`, as do the paths of ChooseToolchain and ListDirectory; the
        // action name tells the host which one it got.
        QString path; // of the project on the host
        bool operator==(const AddProject &) const = default;
    };
    // Has no message name, so RemoteWorkspaceLink::message gives none for it, although intercept
    // still records it and passes it to onAction.
    struct RemoveProject {
        QUuid id;
        bool operator==(const RemoveProject &) const = default;
    };
    // Carries no data, as with the other empty structs here: the action name alone tells the host
    // what to do, and the body stays at its defaults.
    struct RefreshProject {
        bool operator==(const RefreshProject &) const = default;
    };
    struct SetProvisioning {
        // Travels in the body's `enabled`, the field SetWorkspaceSync and SetWorkbench use too.
        bool allowed = false;
        bool operator==(const SetProvisioning &) const = default;
    };
    struct SetDerivedData {
        // None is passed on as a missing `value`, so it stays distinct from an empty path.
        std::optional<QString> path; // none: Xcode's own folder
        bool operator==(const SetDerivedData &) const = default;
    };
    struct ChooseToolchain {
        QString path;
        bool operator==(const ChooseToolchain &) const = default;
    };
    struct ConnectWorkspace {
        // The three fields are spread over a general body: `shared` goes into projectID, `local`
        // into tab and `path` into value. A reader of the message has to undo exactly this
        // mapping.
        QUuid shared;
        std::optional<QUuid> local;
        std::optional<QString> path;
        bool operator==(const ConnectWorkspace &) const = default;
    };
    struct RevealStorage {
        bool operator==(const RevealStorage &) const = default;
    };
    struct BuildAndRun {
        bool operator==(const BuildAndRun &) const = default;
    };
    struct StopRun {
        bool operator==(const StopRun &) const = default;
    };
    struct PauseOrContinue {
        bool operator==(const PauseOrContinue &) const = default;
    };
    struct CopyLogPath {
        // Travels in the body's `value`, in the same way for CopyLogPath, CopyRunContext and
        // RevealLog.
        QString sessionID;
        bool operator==(const CopyLogPath &) const = default;
    };
    struct CopyRunContext {
        QString sessionID;
        bool operator==(const CopyRunContext &) const = default;
    };
    struct RevealLog {
        QString sessionID;
        bool operator==(const RevealLog &) const = default;
    };

    // The drawer of the window that controls the host: open or not (none: open), its tab by wire name,
    // and the terminal tab when the tab is a terminal.
    struct SetWorkbench {
        // Passed on as it is: none stays none in the message and is not turned into true on this
        // side.
        std::optional<bool> open;
        QString tab;
        std::optional<QUuid> terminalID;
        bool operator==(const SetWorkbench &) const = default;
    };
    // Yields no message, unlike ViewTerminal, which sends its id in the body's `tab`.
    struct SelectTerminal {
        QUuid id;
        bool operator==(const SelectTerminal &) const = default;
    };
    struct ViewTerminal {
        // None gives a message without a `tab`.
        std::optional<QUuid> id;
        bool operator==(const ViewTerminal &) const = default;
    };
    // Gives the same body as StopTerminal, only `tab`; the two differ for the host by action name
    // alone.
    struct CloseTerminal {
        QUuid id;
        bool operator==(const CloseTerminal &) const = default;
    };
    struct RenameTerminal {
        QUuid id;
        // Goes into the body's `value`, next to the id in `tab`. An empty title is not filtered
        // here.
        QString title;
        bool operator==(const RenameTerminal &) const = default;
    };
    // The terminal cases; the three marked travel with the link's `stagedTerminal`, `claudeSetup`
    // with its `stagedClaude`.
    struct AddTerminal { // stagedTerminal
        // Only a fallback: when the staged request names a project, that one goes into the
        // message. Without a staged request no message is built at all, whatever this holds.
        QUuid projectID;
        bool operator==(const AddTerminal &) const = default;
    };
    // Unlike AddTerminal and ConfigureTerminal, this one can do without a staged request; the link
    // then makes a plain one that holds just this id.
    struct StartTerminal { // stagedTerminal
        QUuid id;
        bool operator==(const StartTerminal &) const = default;
    };
    struct ConfigureTerminal { // stagedTerminal
        // Used for the body's `tab` only when the staged request has no tabID of its own. With
        // nothing staged there is no message.
        QUuid id;
        bool operator==(const ConfigureTerminal &) const = default;
    };
    // Goes to the host outside the action messages: forwardRemoteAction hands the bytes to its
    // input function, and inputFrame() can wrap them in a frame.
    struct TerminalInput {
        QUuid id;
        // May be of any length here; the limit is checked in inputFrame(), not when the action is
        // made.
        QByteArray bytes;
        bool operator==(const TerminalInput &) const = default;
    };
    struct ResizeTerminal {
        QUuid id;
        // Neither size is checked on the way to the message, so the zero defaults or a negative
        // number would be sent as they are.
        int columns = 0;
        int rows = 0;
        bool operator==(const ResizeTerminal &) const = default;
    };
    struct StopTerminal {
        QUuid id;
        bool operator==(const StopTerminal &) const = default;
    };
    // Becomes a message of its own kind with only `tab` set, with no action name, identifier or
    // body. UnsubscribeTerminal works the same way.
    struct SubscribeTerminal {
        QUuid id;
        bool operator==(const SubscribeTerminal &) const = default;
    };
    struct UnsubscribeTerminal {
        QUuid id;
        bool operator==(const UnsubscribeTerminal &) const = default;
    };
    struct DiscoverTerminals {
        bool operator==(const DiscoverTerminals &) const = default;
    };
    struct ClaudeSetup { // stagedClaude
        // Sent as the body's projectID, but only together with a staged setup; without one there
        // is no message.
        QUuid projectID;
        bool operator==(const ClaudeSetup &) const = default;
    };
    // A Git request of a project; its arguments travel in the link's `stagedGit`.
    struct Git {
        // Used when no arguments are staged; otherwise the project id inside the staged arguments
        // replaces it.
        QUuid projectID;
        // Takes part in equality and can be read by an onAction callback, but
        // RemoteWorkspaceLink::message does not copy it; the body gets the staged arguments.
        GitOperation operation = GitOperation::status;
        bool operator==(const Git &) const = default;
    };

    // A content edit of a project's notes and tasks; the edited content travels in the link's
    // `stagedEdit`.
    struct EditContent {
        // Goes into the body's projectID. The message is sent even when no edit is staged, then
        // with empty content.
        QUuid catalogID;
        // Not copied into the message.
        std::optional<QString> actionName;
        bool operator==(const EditContent &) const = default;
    };

    // The host is to disconnect its Sentry account of this connection id.
    struct DisconnectSentry {
        // A text rather than a QUuid, sent in the body's `value`.
        QString connectionID;
        bool operator==(const DisconnectSentry &) const = default;
    };
    struct SetWorkspaceSync {
        bool enabled = false;
        bool operator==(const SetWorkspaceSync &) const = default;
    };
    struct ListDirectory {
        QString path; // a folder on the host
        bool operator==(const ListDirectory &) const = default;
    };
    struct SyncWorkspace {
        bool operator==(const SyncWorkspace &) const = default;
    };
    struct ReviewWorkspaceConflicts {
        bool operator==(const ReviewWorkspaceConflicts &) const = default;
    };

    // In the order of the cases of Payload.
    enum class Kind {
        // The position is the value: selectProject is 0 because SelectProject is the first
        // alternative, and buildAndRun is 13 because BuildAndRun is the fourteenth. Insert, move
        // or remove an entry in both lists at the same place. A shift in only one compiles but
        // gives the later actions the wrong Kind and so the wrong name.
        selectProject,
        selectTarget,
        selectScheme,
        selectConfiguration,
        selectDestination,
        addProject,
        removeProject,
        refreshProject,
        setProvisioning,
        setDerivedData,
        chooseToolchain,
        connectWorkspace,
        revealStorage,
        buildAndRun,
        stopRun,
        pauseOrContinue,
        copyLogPath,
        copyRunContext,
        revealLog,
        setWorkbench,
        selectTerminal,
        viewTerminal,
        closeTerminal,
        renameTerminal,
        git,
        editContent,
        addTerminal,
        startTerminal,
        configureTerminal,
        terminalInput,
        resizeTerminal,
        stopTerminal,
        subscribeTerminal,
        unsubscribeTerminal,
        discoverTerminals,
        claudeSetup,
        disconnectSentry,
        setWorkspaceSync,
        listDirectory,
        syncWorkspace,
        reviewWorkspaceConflicts,
    };

    using Payload = std::variant<SelectProject, SelectTarget, SelectScheme, SelectConfiguration, SelectDestination, AddProject,
                                 RemoveProject, RefreshProject, SetProvisioning, SetDerivedData, ChooseToolchain, ConnectWorkspace,
                                 RevealStorage, BuildAndRun, StopRun, PauseOrContinue, CopyLogPath, CopyRunContext, RevealLog, SetWorkbench,
                                 SelectTerminal, ViewTerminal, CloseTerminal, RenameTerminal, Git, EditContent, AddTerminal, StartTerminal,
                                 ConfigureTerminal, TerminalInput, ResizeTerminal, StopTerminal, SubscribeTerminal,
                                 UnsubscribeTerminal, DiscoverTerminals, ClaudeSetup, DisconnectSentry, SetWorkspaceSync,
                                 ListDirectory, SyncWorkspace, ReviewWorkspaceConflicts>;

    // The only data member, which lets the functions below write `{SelectProject{id}}` and have
    // the variant choose the alternative from the type. A default-made action is not empty: it
    // holds the first alternative, a SelectProject with no id.
    Payload payload;

    // A plain cast of the index, with no check that the lists of Kind and Payload match.
    Kind kind() const { return Kind(payload.index()); }
    // The action's name on the wire, which is its case name ("selectProject", "buildAndRun", "revealLog").
    QString wireName() const { return wireName(kind()); }
    // Static, so a name can be had from a Kind without an action at hand.
    static QString wireName(Kind kind);
    // The name an action message carries: the case name, "launchTerminal" for addTerminal, none for the
    // actions that never travel as an action message.
    std::optional<QString> name() const;
    // The terminal input frame of a terminalInput action; none for any other action or for input beyond
    // the input limit.
    std::optional<RemoteFrame> inputFrame() const;

    // These functions are named like the Kind enumerators and only wrap their arguments: nothing
    // is validated, staged or sent. Strings and bytes are taken by value and moved in, so a caller
    // can hand over a temporary without a copy.
    static RemoteWorkspaceAction selectProject(std::optional<QUuid> id) { return {SelectProject{id}}; }
    static RemoteWorkspaceAction selectTarget(std::optional<QString> id) { return {SelectTarget{std::move(id)}}; }
    static RemoteWorkspaceAction selectScheme(std::optional<QString> id) { return {SelectScheme{std::move(id)}}; }
    static RemoteWorkspaceAction selectConfiguration(QString configuration) { return {SelectConfiguration{std::move(configuration)}}; }
    static RemoteWorkspaceAction selectDestination(std::optional<QString> id) { return {SelectDestination{std::move(id)}}; }
    static RemoteWorkspaceAction addProject(QString path) { return {AddProject{std::move(path)}}; }
    static RemoteWorkspaceAction removeProject(QUuid id) { return {RemoveProject{id}}; }
    static RemoteWorkspaceAction refreshProject() { return {RefreshProject{}}; }
    static RemoteWorkspaceAction setProvisioning(bool allowed) { return {SetProvisioning{allowed}}; }
    static RemoteWorkspaceAction setDerivedData(std::optional<QString> path) { return {SetDerivedData{std::move(path)}}; }
    static RemoteWorkspaceAction chooseToolchain(QString path) { return {ChooseToolchain{std::move(path)}}; }
    static RemoteWorkspaceAction connectWorkspace(QUuid shared, std::optional<QUuid> local, std::optional<QString> path)
    {
        // Argument order matters here, since the values fill the struct by position; `shared` and
        // `local` are both ids and easily swapped.
        return {ConnectWorkspace{shared, local, std::move(path)}};
    }
    static RemoteWorkspaceAction revealStorage() { return {RevealStorage{}}; }
    static RemoteWorkspaceAction buildAndRun() { return {BuildAndRun{}}; }
    static RemoteWorkspaceAction stopRun() { return {StopRun{}}; }
    static RemoteWorkspaceAction pauseOrContinue() { return {PauseOrContinue{}}; }
    static RemoteWorkspaceAction copyLogPath(QString sessionID) { return {CopyLogPath{std::move(sessionID)}}; }
    static RemoteWorkspaceAction copyRunContext(QString sessionID) { return {CopyRunContext{std::move(sessionID)}}; }
    static RemoteWorkspaceAction revealLog(QString sessionID) { return {RevealLog{std::move(sessionID)}}; }
    static RemoteWorkspaceAction setWorkbench(std::optional<bool> open, QString tab, std::optional<QUuid> terminalID)
    {
        return {SetWorkbench{open, std::move(tab), terminalID}};
    }
    static RemoteWorkspaceAction selectTerminal(QUuid id) { return {SelectTerminal{id}}; }
    static RemoteWorkspaceAction viewTerminal(std::optional<QUuid> id) { return {ViewTerminal{id}}; }
    static RemoteWorkspaceAction closeTerminal(QUuid id) { return {CloseTerminal{id}}; }
    static RemoteWorkspaceAction renameTerminal(QUuid id, QString title) { return {RenameTerminal{id, std::move(title)}}; }
    // The arguments of the operation have to be staged with RemoteWorkspaceLink::stageGit before
    // the action is turned into a message.
    static RemoteWorkspaceAction git(QUuid projectID, GitOperation operation) { return {Git{projectID, operation}}; }
    static RemoteWorkspaceAction editContent(QUuid catalogID, std::optional<QString> actionName)
    {
        return {EditContent{catalogID, std::move(actionName)}};
    }
    static RemoteWorkspaceAction addTerminal(QUuid projectID) { return {AddTerminal{projectID}}; }
    static RemoteWorkspaceAction startTerminal(QUuid id) { return {StartTerminal{id}}; }
    static RemoteWorkspaceAction configureTerminal(QUuid id) { return {ConfigureTerminal{id}}; }
    static RemoteWorkspaceAction terminalInput(QUuid id, QByteArray bytes) { return {TerminalInput{id, std::move(bytes)}}; }
    static RemoteWorkspaceAction resizeTerminal(QUuid id, int columns, int rows) { return {ResizeTerminal{id, columns, rows}}; }
    static RemoteWorkspaceAction stopTerminal(QUuid id) { return {StopTerminal{id}}; }
    static RemoteWorkspaceAction subscribeTerminal(QUuid id) { return {SubscribeTerminal{id}}; }
    static RemoteWorkspaceAction unsubscribeTerminal(QUuid id) { return {UnsubscribeTerminal{id}}; }
    static RemoteWorkspaceAction discoverTerminals() { return {DiscoverTerminals{}}; }
    static RemoteWorkspaceAction claudeSetup(QUuid projectID) { return {ClaudeSetup{projectID}}; }
    static RemoteWorkspaceAction disconnectSentry(QString connectionID) { return {DisconnectSentry{std::move(connectionID)}}; }
    static RemoteWorkspaceAction setWorkspaceSync(bool enabled) { return {SetWorkspaceSync{enabled}}; }
    static RemoteWorkspaceAction listDirectory(QString path) { return {ListDirectory{std::move(path)}}; }
    static RemoteWorkspaceAction syncWorkspace() { return {SyncWorkspace{}}; }
    static RemoteWorkspaceAction reviewWorkspaceConflicts() { return {ReviewWorkspaceConflicts{}}; }

    // The variant compares the alternative first and its fields second, so a SelectTarget and a
    // SelectScheme with the same id differ. It relies on each alternative having its own
    // operator==, which a new struct must therefore declare.
    bool operator==(const RemoteWorkspaceAction &) const = default;
};

} // namespace orvane
