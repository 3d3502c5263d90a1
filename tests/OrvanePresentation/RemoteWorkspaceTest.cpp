/*
 * Checks the values exchanged with a remote workspace and the link that captures actions. An
 * action offered to the link is either refused, leaving no trace, or accepted, in which case it is
 * staged in the link's list and handed to the callback if one is set. Acceptance depends on two
 * states, controlling and being inside performingHostAction. The remaining tests pin the action
 * cases, the purpose names and the equality of the plain values.
 */
#include "OrvanePresentation/Remote/RemoteActionError.h"
#include "OrvanePresentation/Remote/RemoteArtifactResult.h"
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using Kind = RemoteWorkspaceAction::Kind;

namespace orvane {
// Has to live in the namespace of the action, because GoogleTest finds it by argument-dependent
// lookup. It prints the wire name without the payload, so two unequal actions of the same case
// look alike in a failure message.
inline void PrintTo(const RemoteWorkspaceAction &action, std::ostream *out) { *out << action.wireName().toStdString(); }
} // namespace orvane

TEST(RemoteWorkspaceAction, EveryCaseWithItsPayloadAndWireName)
{
    // Two different ids, so that a factory mixing up its shared and local arguments is caught by
    // the field checks on connectWorkspace below.
    const QUuid shared = QUuid::createUuid();
    const QUuid local = QUuid::createUuid();
    struct Case {
        RemoteWorkspaceAction action;
        Kind kind;
        const char *wireName;
    };
    // The rows must follow the order of Kind, since the loop compares each row's index with its
    // enum value. A new case therefore goes in at its own position, and inserting one before
    // connectWorkspace also moves the index 11 used after the loop.
    const std::vector<Case> cases = {
        {RemoteWorkspaceAction::selectProject(shared), Kind::selectProject, "selectProject"},
        {RemoteWorkspaceAction::selectTarget(QStringLiteral("t")), Kind::selectTarget, "selectTarget"},
        {RemoteWorkspaceAction::selectScheme(std::nullopt), Kind::selectScheme, "selectScheme"},
        {RemoteWorkspaceAction::selectConfiguration(QStringLiteral("Debug")), Kind::selectConfiguration, "selectConfiguration"},
        {RemoteWorkspaceAction::selectDestination(QStringLiteral("macOS")), Kind::selectDestination, "selectDestination"},
        {RemoteWorkspaceAction::addProject(QStringLiteral("/p/A.xcodeproj")), Kind::addProject, "addProject"},
        {RemoteWorkspaceAction::removeProject(shared), Kind::removeProject, "removeProject"},
        {RemoteWorkspaceAction::refreshProject(), Kind::refreshProject, "refreshProject"},
        {RemoteWorkspaceAction::setProvisioning(true), Kind::setProvisioning, "setProvisioning"},
        {RemoteWorkspaceAction::setDerivedData(std::nullopt), Kind::setDerivedData, "setDerivedData"},
        {RemoteWorkspaceAction::chooseToolchain(QStringLiteral("/X.app")), Kind::chooseToolchain, "chooseToolchain"},
        {RemoteWorkspaceAction::connectWorkspace(shared, local, QStringLiteral("/p")), Kind::connectWorkspace, "connectWorkspace"},
        {RemoteWorkspaceAction::revealStorage(), Kind::revealStorage, "revealStorage"},
        {RemoteWorkspaceAction::buildAndRun(), Kind::buildAndRun, "buildAndRun"},
        {RemoteWorkspaceAction::stopRun(), Kind::stopRun, "stopRun"},
        {RemoteWorkspaceAction::pauseOrContinue(), Kind::pauseOrContinue, "pauseOrContinue"},
        {RemoteWorkspaceAction::copyLogPath(QStringLiteral("s1")), Kind::copyLogPath, "copyLogPath"},
        {RemoteWorkspaceAction::copyRunContext(QStringLiteral("s1")), Kind::copyRunContext, "copyRunContext"},
        {RemoteWorkspaceAction::revealLog(QStringLiteral("s1")), Kind::revealLog, "revealLog"},
        {RemoteWorkspaceAction::setWorkbench(true, QStringLiteral("terminal"), local), Kind::setWorkbench, "setWorkbench"},
        {RemoteWorkspaceAction::selectTerminal(local), Kind::selectTerminal, "selectTerminal"},
        {RemoteWorkspaceAction::viewTerminal(std::nullopt), Kind::viewTerminal, "viewTerminal"},
        {RemoteWorkspaceAction::closeTerminal(local), Kind::closeTerminal, "closeTerminal"},
        {RemoteWorkspaceAction::renameTerminal(local, QStringLiteral("Shell")), Kind::renameTerminal, "renameTerminal"},
        {RemoteWorkspaceAction::git(local, GitOperation::fetch), Kind::git, "git"},
        {RemoteWorkspaceAction::editContent(local, QStringLiteral("Add Note")), Kind::editContent, "editContent"},
        {RemoteWorkspaceAction::addTerminal(shared), Kind::addTerminal, "addTerminal"},
        {RemoteWorkspaceAction::startTerminal(local), Kind::startTerminal, "startTerminal"},
        {RemoteWorkspaceAction::configureTerminal(local), Kind::configureTerminal, "configureTerminal"},
        {RemoteWorkspaceAction::terminalInput(local, "ls\n"), Kind::terminalInput, "terminalInput"},
        {RemoteWorkspaceAction::resizeTerminal(local, 80, 24), Kind::resizeTerminal, "resizeTerminal"},
        {RemoteWorkspaceAction::stopTerminal(local), Kind::stopTerminal, "stopTerminal"},
        {RemoteWorkspaceAction::subscribeTerminal(local), Kind::subscribeTerminal, "subscribeTerminal"},
        {RemoteWorkspaceAction::unsubscribeTerminal(local), Kind::unsubscribeTerminal, "unsubscribeTerminal"},
        {RemoteWorkspaceAction::discoverTerminals(), Kind::discoverTerminals, "discoverTerminals"},
        {RemoteWorkspaceAction::claudeSetup(shared), Kind::claudeSetup, "claudeSetup"},
        {RemoteWorkspaceAction::disconnectSentry(QStringLiteral("c1")), Kind::disconnectSentry, "disconnectSentry"},
        {RemoteWorkspaceAction::setWorkspaceSync(true), Kind::setWorkspaceSync, "setWorkspaceSync"},
        {RemoteWorkspaceAction::listDirectory(QStringLiteral("~")), Kind::listDirectory, "listDirectory"},
        {RemoteWorkspaceAction::syncWorkspace(), Kind::syncWorkspace, "syncWorkspace"},
        {RemoteWorkspaceAction::reviewWorkspaceConflicts(), Kind::reviewWorkspaceConflicts, "reviewWorkspaceConflicts"},
    };
    // Ties the table to the variant: adding a payload alternative without a row stops the test
    // here. It has to come before the loop, which could not notice a missing last row.
    ASSERT_EQ(cases.size(), std::variant_size_v<RemoteWorkspaceAction::Payload>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(c.action.kind(), c.kind) << c.wireName;
        // Pins the numeric values of the enum, for example connectWorkspace to 11. Reordering the
        // enumerators fails here even if the names still match.
        EXPECT_EQ(int(c.kind), int(i)) << "cases in order: " << c.wireName;
        EXPECT_EQ(c.action.wireName(), QString::fromLatin1(c.wireName));
        // Compares each row with all the others, in both directions. Several rows share a payload
        // value, such as selectTerminal and closeTerminal with the same id, so equality has to
        // take the case into account and not just the data.
        for (std::size_t j = 0; j < cases.size(); ++j) {
            if (i != j) {
                EXPECT_NE(c.action, cases[j].action) << c.wireName << " vs " << cases[j].wireName;
            }
        }
    }

    // std::get throws std::bad_variant_access if row 11 holds another alternative, so this also
    // fails when the table order changes.
    const auto connect = std::get<RemoteWorkspaceAction::ConnectWorkspace>(cases[11].action.payload);
    EXPECT_EQ(connect.shared, shared);
    EXPECT_EQ(connect.local, local);
    EXPECT_EQ(connect.path, QStringLiteral("/p"));
    // Equal payloads make equal actions; the same case with another payload differs.
    EXPECT_EQ(RemoteWorkspaceAction::copyLogPath(QStringLiteral("a")), RemoteWorkspaceAction::copyLogPath(QStringLiteral("a")));
    EXPECT_NE(RemoteWorkspaceAction::copyLogPath(QStringLiteral("a")), RemoteWorkspaceAction::copyLogPath(QStringLiteral("b")));
    // No project is a payload of its own and must not equal a selection of some project.
    EXPECT_NE(RemoteWorkspaceAction::selectProject(std::nullopt), RemoteWorkspaceAction::selectProject(shared));
    EXPECT_NE(RemoteWorkspaceAction::copyLogPath(QStringLiteral("a")), RemoteWorkspaceAction::revealLog(QStringLiteral("a")));
}

TEST(RemoteWorkspaceLink, InterceptsOnlyWhileControllingAndNotApplyingTheHostsState)
{
    struct Case {
        bool controlling;
        bool acceptingHostActions;
        bool intercepts;
    };
    // The four rows are the full truth table of the two flags. Each gets a fresh link, so nothing
    // staged by an earlier row can leak into the comparison.
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, true, false}, Case{true, false, true}}) {
        RemoteWorkspaceLink link;
        link.controlling = c.controlling;
        std::vector<RemoteWorkspaceAction> passed;
        link.onAction = [&passed](const RemoteWorkspaceAction &action) { passed.push_back(action); };
        // Offers two different actions, so that the order of capture is checked as well as the
        // return value.
        const auto offer = [&] {
            EXPECT_EQ(link.intercept(RemoteWorkspaceAction::stopRun()), c.intercepts);
            EXPECT_EQ(link.intercept(RemoteWorkspaceAction::setProvisioning(true)), c.intercepts);
        };
        // Offers made inside performingHostAction must be refused even though controlling is true,
        // as in the third row. Otherwise a change applied on behalf of the host would be captured
        // as a fresh action.
        if (c.acceptingHostActions) link.performingHostAction(offer);
        else offer();
        const std::vector<RemoteWorkspaceAction> expected =
            c.intercepts ? std::vector{RemoteWorkspaceAction::stopRun(), RemoteWorkspaceAction::setProvisioning(true)}
                         : std::vector<RemoteWorkspaceAction>{};
        // Delivery through the callback does not unstage an action: both lists must hold the same
        // two entries. A receiver that wants the staged list emptied has to do that itself.
        EXPECT_EQ(link.actions, expected);
        EXPECT_EQ(passed, expected);
    }
}

TEST(RemoteWorkspaceLink, StagesWithoutACallbackAndSurvivesACallbackThatDrainsTheActions)
{
    RemoteWorkspaceLink link;
    link.controlling = true;
    // Without a callback the action still counts as intercepted and waits in the list, where it
    // remains for the next step of this test.
    EXPECT_TRUE(link.intercept(RemoteWorkspaceAction::refreshProject()));
    EXPECT_EQ(link.actions, std::vector{RemoteWorkspaceAction::refreshProject()});

    std::vector<RemoteWorkspaceAction> sent;
    link.onAction = [&](const RemoteWorkspaceAction &action) {
        // Clearing destroys the staged elements while intercept is still running, so the action
        // passed to the callback must not be a reference into this list.
        link.actions.clear(); // a sender that takes what is staged
        link.actions.shrink_to_fit();
        // Drops the stored callback while its own body is running. The next line still uses the
        // captured sent and the action argument, so intercept has to keep both alive until the
        // call returns.
        link.onAction = nullptr;
        sent.push_back(action);
    };
    EXPECT_TRUE(link.intercept(RemoteWorkspaceAction::revealLog(QStringLiteral("a-long-session-identifier-beyond-small-strings"))));
    // Just the newly offered action arrives. The refreshProject staged earlier is not replayed
    // when a callback appears; it was in the list and went with the clear.
    EXPECT_EQ(sent, std::vector{RemoteWorkspaceAction::revealLog(QStringLiteral("a-long-session-identifier-beyond-small-strings"))});
    EXPECT_TRUE(link.actions.empty());
}

TEST(RemoteDirectoryPurpose, CasesInOrderAndTheirNames)
{
    const QStringList names = {QStringLiteral("addProject"),        QStringLiteral("toolchain"),    QStringLiteral("derivedData"),
                               QStringLiteral("terminalDirectory"), QStringLiteral("claudeFolder"), QStringLiteral("connectProject")};
    // The index doubles as the enum value, so the list has to stay in declaration order: names[1],
    // "toolchain", must convert to purpose 1 and back.
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(toString(RemoteDirectoryPurpose(i)), names[i]);
        EXPECT_EQ(remoteDirectoryPurposeFromString(names[i]), RemoteDirectoryPurpose(i));
    }
    EXPECT_EQ(RemoteDirectoryPurpose(5), RemoteDirectoryPurpose::connectProject);
    // Parsing is exact. A capital letter, an empty text or a trailing space gives no purpose
    // rather than a near match.
    for (const QString &text : {QStringLiteral("AddProject"), QStringLiteral(""), QStringLiteral("toolchain ")})
        EXPECT_EQ(remoteDirectoryPurposeFromString(text), std::nullopt) << text.toStdString();
}

TEST(RemoteValues, ResultListingAndErrorCompareByEveryField)
{
    const RemoteArtifactResult result{QStringLiteral("s"), QStringLiteral("copyPath"), QStringLiteral("/log"), std::nullopt,
                                      {QStringLiteral("note")}, QString()};
    RemoteArtifactResult other = result;
    EXPECT_EQ(result, other);
    other.text = QString();
    EXPECT_NE(result, other) << "an empty text differs from none";

    const RemoteDirectoryListing listing{QStringLiteral("/p"),
                                         QStringLiteral("/"),
                                         {{QStringLiteral("a"), QStringLiteral("/p/a"), true}, {QStringLiteral("b"), QStringLiteral("/p/b"), false}},
                                         std::nullopt,
                                         false};
    RemoteDirectoryListing changed = listing;
    EXPECT_EQ(listing, changed);
    // Changes one flag inside the second entry, so equality has to reach into the nested entries
    // and not stop at their number or paths.
    changed.entries[1].isDirectory = true;
    EXPECT_NE(listing, changed);

    const RemoteActionError error(QStringLiteral("Select an Xcode application that contains the developer tools."));
    // Read through the base class, because code that catches a UserError sees the error this way;
    // both userText and what must still deliver the message.
    const platform::UserError &base = error;
    EXPECT_EQ(base.userText(), QStringLiteral("Select an Xcode application that contains the developer tools."));
    EXPECT_STREQ(base.what(), "Select an Xcode application that contains the developer tools.");
    // make_exception_ptr stores a copy of the argument's static type. Passing base here instead
    // would keep just the UserError part.
    EXPECT_EQ(platform::errorDescription(std::make_exception_ptr(error)), error.message());
}
