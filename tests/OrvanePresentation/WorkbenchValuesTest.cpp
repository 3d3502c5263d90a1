// The drawer's tab values and the rule that brings the console or the debugger forward.
#include "OrvanePresentation/AppModel/WorkbenchValues.h"

#include "QtPrinters.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace orvane;

// Checks the text of both section enums in both directions. A round trip alone would not show a
// parser that accepts too much, so the tables further down also feed it strings that must give no
// section.
TEST(WorkbenchValues, SectionsReadOnlyTheirExactRawValues)
{
    // Arrays compare element by element, so the order of the sections is fixed here as well as
    // their membership: history placed before debugger would fail.
    EXPECT_EQ(allDiagnosticsSections, (std::array{DiagnosticsSection::console, DiagnosticsSection::debugger, DiagnosticsSection::history}));
    EXPECT_EQ(allProjectContentSections, (std::array{ProjectContentSection::notes, ProjectContentSection::tasks}));
    // Looping over the full list means a section added to it is covered by the round trip at once.
    // The title must equal the raw value, so changing one text without the other fails here.
    for (const DiagnosticsSection section : allDiagnosticsSections) {
        EXPECT_EQ(diagnosticsSectionFromString(toString(section)), section);
        EXPECT_EQ(title(section), toString(section));
    }
    for (const ProjectContentSection section : allProjectContentSections) {
        EXPECT_EQ(projectContentSectionFromString(toString(section)), section);
        EXPECT_EQ(title(section), toString(section));
    }
    // Matching is exact: another letter case, a leading space, a null string and a value of the
    // other enum each give nullopt rather than a nearest match or a default.
    const std::vector<std::pair<QString, std::optional<DiagnosticsSection>>> diagnostics = {
        {QStringLiteral("Console"), DiagnosticsSection::console}, {QStringLiteral("Debugger"), DiagnosticsSection::debugger},
        {QStringLiteral("History"), DiagnosticsSection::history}, {QStringLiteral("console"), std::nullopt},
        {QStringLiteral("CONSOLE"), std::nullopt},                {QStringLiteral(" Console"), std::nullopt},
        {QString(), std::nullopt},                                {QStringLiteral("Notes"), std::nullopt},
    };
    // The input is printed on failure because the expected and actual sections alone would not
    // tell which row failed.
    for (const auto &[text, expected] : diagnostics) EXPECT_EQ(diagnosticsSectionFromString(text), expected) << text.toStdString();
    const std::vector<std::pair<QString, std::optional<ProjectContentSection>>> content = {
        {QStringLiteral("Notes"), ProjectContentSection::notes}, {QStringLiteral("Tasks"), ProjectContentSection::tasks},
        {QStringLiteral("notes"), std::nullopt},                 {QStringLiteral("Console"), std::nullopt},
    };
    for (const auto &[text, expected] : content) EXPECT_EQ(projectContentSectionFromString(text), expected) << text.toStdString();
    // Console is given twice, so three entries collapse to two. That holds only while the enum's
    // hash and equality agree.
    const QSet<DiagnosticsSection> set{DiagnosticsSection::console, DiagnosticsSection::console, DiagnosticsSection::history};
    EXPECT_EQ(set.size(), 2);
}

TEST(WorkbenchValues, SelectionsHaveTitlesKindsAndEquality)
{
    const QUuid terminal = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    // Shares the first eight hex digits, 0a1b2c3d, with the identifier above and differs after
    // them, which gives two distinct terminals the same title.
    const QUuid sibling = QUuid::fromString(QStringLiteral("{0a1b2c3d-ffff-4a6b-8c7d-000000000000}"));
    struct Case {
        WorkbenchSelection selection;
        QString title;
        bool terminal;
        bool content;
        bool outside;
        WorkbenchSelection::Kind kind;
    };
    using Kind = WorkbenchSelection::Kind;
    // No two rows may hold equal selections, since the loop below expects equality only between a
    // row and itself. Notes and tasks share Kind::content and must still differ. The outside flag
    // is false for the three diagnostic rows and true for the other kinds.
    const std::vector<Case> cases = {
        {WorkbenchSelection::console(), QStringLiteral("Console"), false, false, false, Kind::diagnostic},
        {WorkbenchSelection::debugger(), QStringLiteral("Debugger"), false, false, false, Kind::diagnostic},
        {WorkbenchSelection::history(), QStringLiteral("History"), false, false, false, Kind::diagnostic},
        {WorkbenchSelection::content(ProjectContentSection::notes), QStringLiteral("Notes"), false, true, true, Kind::content},
        {WorkbenchSelection::content(ProjectContentSection::tasks), QStringLiteral("Tasks"), false, true, true, Kind::content},
        {WorkbenchSelection::terminal(terminal), QStringLiteral("Terminal 0A1B2C3D"), true, false, true, Kind::terminal},
        {WorkbenchSelection::git(), QStringLiteral("Git"), false, false, true, Kind::git},
        {WorkbenchSelection::crashes(), QStringLiteral("Crashes"), false, false, true, Kind::crashes},
        {WorkbenchSelection::project(), QStringLiteral("Project"), false, false, true, Kind::project},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.selection.title(), c.title);
        EXPECT_EQ(c.selection.isTerminal(), c.terminal);
        EXPECT_EQ(c.selection.isContent(), c.content);
        EXPECT_EQ(c.selection.isOutsideDiagnostics(), c.outside);
        EXPECT_EQ(c.selection.kind(), c.kind);
        // Compares the row with the whole table, 81 comparisons over nine rows, of which nine must
        // be equal. The trace names the row and j the column of a failing pair.
        for (std::size_t j = 0; j < cases.size(); ++j) EXPECT_EQ(c.selection == cases[j].selection, i == j) << j;
    }

    // The constants are made once and equal the selections made from their sections.
    EXPECT_EQ(&WorkbenchSelection::console(), &WorkbenchSelection::console());
    // Both routes to a selection must meet in one value, otherwise a selection built from a
    // section would not match the named constant.
    EXPECT_EQ(WorkbenchSelection::debugger(), WorkbenchSelection::diagnostic(DiagnosticsSection::debugger));
    EXPECT_EQ(WorkbenchSelection::history().diagnosticsSection(), DiagnosticsSection::history);

    // Terminals are told apart by identifier, though two may share a title.
    EXPECT_EQ(WorkbenchSelection::terminal(terminal), WorkbenchSelection::terminal(terminal));
    EXPECT_NE(WorkbenchSelection::terminal(terminal), WorkbenchSelection::terminal(sibling));
    // Both titles read "Terminal 0A1B2C3D", so a title cannot serve as a key for a terminal; the
    // full identifier has to be used.
    EXPECT_EQ(WorkbenchSelection::terminal(sibling).title(), WorkbenchSelection::terminal(terminal).title());
    EXPECT_EQ(WorkbenchSelection::terminal(sibling).terminalID(), sibling);
    // Begins with six letters, so the title shows the upper-casing clearly: abcdef01 becomes
    // ABCDEF01, without the braces and the remaining groups.
    const QUuid lower = QUuid::fromString(QStringLiteral("{abcdef01-2345-4678-9abc-def012345678}"));
    EXPECT_EQ(WorkbenchSelection::terminal(lower).title(), QStringLiteral("Terminal ABCDEF01"));
}

// Each row asks two questions. Which section to bring forward depends on the session, the state,
// the fault and the suppression; whether attention is needed depends on the state and the fault
// alone.
TEST(WorkbenchValues, AttentionGoesToTheConsoleForFailuresAndTheDebuggerForFaults)
{
    const std::optional<QString> run = QStringLiteral("run-1");
    struct Case {
        const char *name;
        std::optional<QString> sessionID;
        AppRunState state;
        bool fault;
        bool suppressed;
        // Nullopt means that no section is brought forward, which can go together with
        // needsAttention being true.
        std::optional<DiagnosticsSection> section;
        bool needsAttention;
    };
    // A failed run goes to the console even with a fault flag, so failure outranks the fault. The
    // flag counts only while paused: running with it set gives neither a section nor attention. In
    // the last four rows a missing session or the suppression removes the section, yet attention
    // stays true.
    const std::vector<Case> cases = {
        {"failed", run, AppRunState::failed, false, false, DiagnosticsSection::console, true},
        {"failed with a fault stop", run, AppRunState::failed, true, false, DiagnosticsSection::console, true},
        {"paused at a fault", run, AppRunState::paused, true, false, DiagnosticsSection::debugger, true},
        {"paused by the user", run, AppRunState::paused, false, false, std::nullopt, false},
        {"running", run, AppRunState::running, false, false, std::nullopt, false},
        {"running with a fault flag", run, AppRunState::running, true, false, std::nullopt, false},
        {"exited", run, AppRunState::exited, false, false, std::nullopt, false},
        {"no session, failed", std::nullopt, AppRunState::failed, false, false, std::nullopt, true},
        {"no session, fault", std::nullopt, AppRunState::paused, true, false, std::nullopt, true},
        {"suppressed failure", run, AppRunState::failed, false, true, std::nullopt, true},
        {"suppressed fault", run, AppRunState::paused, true, true, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagnosticsAttention::section(c.sessionID, c.state, c.fault, c.suppressed), c.section);
        EXPECT_EQ(DiagnosticsAttention::needsAttention(c.state, c.fault), c.needsAttention);
    }
}
