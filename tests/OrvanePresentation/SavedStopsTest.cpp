// Saved stops in the debugger inspector: the stop files of a saved run, listed and read as the model
// shows them.
#include "DebuggerModelFixture.h"

#include "OrvanePresentation/AppModel/PresentationError.h"
#include "Platform/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace debugger_fixture;

namespace {

// Writes stop files into the folder of a saved run, lets the model list and load them, and checks
// the titles, issues, threads, frames, scopes and variables it shows. Most tests build the file as
// JSON, turn it into bytes with text and load it through showOne; the others lay out the folder
// themselves to test listing, file types and sizes. Listing and loading run in the background and
// are waited for, while selections within a loaded stop are answered at once from the snapshot in
// memory. Identifiers of scopes and variables are made up from positions in the file, so the
// expected ones follow from the order in which the JSON is written.
const QString liveOnly = QStringLiteral("Current threads are available only while this app is paused in a live Orvane session.");

// In the nested braces used here, a list whose elements are all pairs starting with a string
// becomes a JSON object, and another list an array. That is how {"errors", {"A"}} holds an array
// of one string.
QByteArray text(const json &value) { return QByteArray::fromStdString(value.dump()); }

// All frames share one source path, so a frame's expected location is that path followed by a
// colon and the line.
json frameObject(int id, const char *name, int line)
{
    return json{{"id", id}, {"name", name}, {"source", {{"path", "/src/App/main.c"}}}, {"line", line}};
}

// Calls make with 0 up to count - 1. Starting from json::array() keeps a count of zero an empty
// array; a default json would be null.
json manyOf(int count, const std::function<json(int)> &make)
{
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back(make(i));
    return list;
}

class SavedStopsTest : public DebuggerModelTest {
protected:
    // Shows a saved run holding one stop file with these bytes.
    std::unique_ptr<OrvaneAppModel> showOne(const QByteArray &bytes)
    {
        // The single file is also the newest one, so showing the run loads it without a further
        // selection.
        const QString run = savedRunWithStops({{QStringLiteral("stop-1.json"), bytes}});
        auto model = makeDebuggerModel();
        show(*model, run);
        return model;
    }
};

// One stop file per row: what the inspector shows of it.
struct FileCase {
    // Shown by SCOPED_TRACE, so a failure tells which row it belongs to.
    const char *name;
    QByteArray bytes;
    // Gets the model after loading has ended, and a probe for what the inspector does not show
    // publicly.
    std::function<void(OrvaneAppModel &, const DebuggerModelProbe &)> check;
};

TEST_F(SavedStopsTest, EachKeyOfAStopFileReadsAsShown)
{
    const std::vector<FileCase> cases = {
        {"an empty object", "{}",
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // Both halves of the title have a fallback: the time when capturedAt is missing, and
             // the word Stopped when the stop gives no text of its own.
             EXPECT_EQ(model.debuggerTitle(), QStringLiteral("Captured at Unknown time \u2022 Stopped"));
             EXPECT_FALSE(model.debuggerIssue());
             EXPECT_TRUE(model.debuggerThreads().isEmpty());
             EXPECT_FALSE(model.selectedThreadID());
             EXPECT_FALSE(model.debuggerBusy());
         }},
        {"the snapshot's own issues, in order", text({{"errors", {"A"}}, {"partial", true}, {"deadlineExceeded", true}, {"capturedAt", "noon"},
                                                      {"stop", {{"text", "T"}, {"reason", "R"}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // The order is fixed by the reader, not by the file: the partial notice first, then
             // the listed errors, then the deadline, although errors is written first here.
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("This snapshot is partial.\nA\nSnapshot collection reached its deadline."));
             // The stop has both a text and a reason; the text wins. The next row shows the reason
             // being used when it is alone.
             EXPECT_EQ(model.debuggerTitle(), QStringLiteral("Captured at noon \u2022 T"));
         }},
        {"an array with a mistyped element counts as absent; false flags do nothing",
         text({{"errors", {"A", 1}}, {"partial", false}, {"deadlineExceeded", "yes"}, {"stop", {{"reason", "breakpoint"}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // The number in errors discards the whole array, so not even the valid "A" is shown.
             // A deadline flag given as a string is no boolean and does not count as set.
             EXPECT_FALSE(model.debuggerIssue());
             EXPECT_EQ(model.debuggerTitle(), QStringLiteral("Captured at Unknown time \u2022 breakpoint"));
         }},
        {"an unnamed thread with an incomplete stack", text({{"threads", {{{"thread", {{"id", 5}}}, {"framesTruncated", true}}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             ASSERT_EQ(model.debuggerThreads().size(), 1);
             // A thread without a name is called after its identifier, and a truncated stack
             // becomes the thread's own issue.
             EXPECT_EQ(model.debuggerThreads()[0], (InspectorThread{5, QStringLiteral("Thread 5"), QStringLiteral("Stack is incomplete.")}));
             EXPECT_EQ(model.selectedThreadID(), 5); // the first thread read, without "threadId"
             // The selected thread's issue is shown as the debugger's issue too, even though the
             // snapshot has none of its own.
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("Stack is incomplete."));
         }},
        {"a thread's error before the stack notice, and the error alone",
         text({{"threads", {{{"thread", {{"id", 1}, {"name", "main"}}}, {"error", "E"}, {"framesTruncated", true}},
                            {{"thread", {{"id", 2}}}, {"error", "F"}}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             ASSERT_EQ(model.debuggerThreads().size(), 2);
             // Within one thread the parts are joined with a space, whereas the issues of the
             // snapshot are joined with line breaks.
             EXPECT_EQ(model.debuggerThreads()[0].issue, QStringLiteral("E Stack is incomplete."));
             EXPECT_EQ(model.debuggerThreads()[1].issue, QStringLiteral("F"));
             // Selecting the other thread replaces the first thread's issue; it does not add to
             // it.
             model.selectThread(2);
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("F"));
         }},
        {"frames without keys", text({{"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", {frameObject(10, "a", 3), {{"id", 11}, {"instructionPointerReference", "0x1000"}}, json::object(), {{"id", 13}, {"source", {{"path", "/a/b.c"}}}}}}}}}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // A location is path and line, the path alone without a line, the instruction pointer
             // without a source, or else the notice. The empty object is the third entry, at index
             // 2, and gets -(2 + 1) = -3 as its identifier, which keeps it apart from the
             // identifiers given in the file.
             const QList<InspectorFrame> expected = {
                 {10, QStringLiteral("a"), QStringLiteral("/src/App/main.c:3")},
                 {11, QStringLiteral("Unknown frame"), QStringLiteral("0x1000")},
                 {-3, QStringLiteral("Unknown frame"), QStringLiteral("Source location unavailable")},
                 {13, QStringLiteral("Unknown frame"), QStringLiteral("/a/b.c")},
             };
             EXPECT_EQ(model.debuggerFrames(), expected);
             EXPECT_EQ(model.selectedFrameID(), 10); // no captured frame: the first
             EXPECT_TRUE(model.debuggerScopes().isEmpty());
         }},
        {"whole numbers count, fractions do not",
         text({{"stop", {{"threadId", 2.0}}}, {"selectedFrame", {{"id", 20.0}}},
               {"threads", {{{"thread", {{"id", 1.5}}}}, {{"thread", {{"id", 1}}}}, {{"thread", {{"id", 2}}}, {"stack", {{"stackFrames", {{{"id", 20}, {"line", 4.5}}}}}}}}},
               {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             ASSERT_EQ(model.debuggerThreads().size(), 2); // the entry with 1.5 is skipped
             // The file has 2.0, which is a whole number and therefore names thread 2; otherwise
             // the first readable thread, 1, would be selected.
             EXPECT_EQ(model.selectedThreadID(), 2);
             EXPECT_EQ(model.selectedFrameID(), 20);
             EXPECT_EQ(model.debuggerFrames()[0].location, QStringLiteral("Source location unavailable"));
             EXPECT_EQ(model.debuggerScopes(), (QList<InspectorScope>{{1, QStringLiteral("Locals"), false}}));
         }},
        {"the limits of scopes and variables",
         text({{"selectedFrame", {{"id", 1}}},
               {"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", manyOf(130, [](int i) { return json{{"id", i + 1}}; })}}}}}},
               {"selectedFrameScopes", manyOf(17, [](int i) {
                    // Each count is just over its limit: 130 frames and 129 variables against 128,
                    // and 17 scopes against 16.
                    return json{{"scope", {{"name", "S" + std::to_string(i)}}},
                                {"variables", manyOf(129, [](int v) { return json{{"name", "v" + std::to_string(v)}, {"value", "1"}}; })}};
                })}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &probe) {
             EXPECT_EQ(model.debuggerFrames().size(), 128);
             ASSERT_EQ(model.debuggerScopes().size(), 16);
             // Scope identifiers count from 1 and the names here from 0, so the last scope kept is
             // number 16 with the name S15.
             EXPECT_EQ(model.debuggerScopes().last(), (InspectorScope{16, QStringLiteral("S15"), false}));
             EXPECT_EQ(model.selectedScopeID(), 1);
             ASSERT_EQ(model.debuggerVariables().size(), 128);
             // A variable's identifier is its scope's identifier and its index in that scope, so
             // the first of scope 1 is 1-0 and the last one kept is 1-127.
             EXPECT_EQ(model.debuggerVariables().first(), (InspectorVariable{QStringLiteral("1-0"), QStringLiteral("v0"), QStringLiteral("1"), QString(), 0}));
             EXPECT_EQ(model.debuggerVariables().last().id, QStringLiteral("1-127"));
             EXPECT_EQ(model.variablePath(), QStringLiteral("S0"));
             // The seventeenth scope is not kept in the snapshot at all, rather than kept and
             // hidden. Numbers from 17 on belong to the frames above the captured one.
             EXPECT_FALSE(probe.savedSnapshot()->variables.contains(17));
         }},
        {"skipped thread entries count towards the first 128",
         text({{"threads", manyOf(130, [](int i) { return i == 0 ? json{{"thread", json::object()}} : json{{"thread", {{"id", i}}}}; })}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // Entry 0 has no identifier and is skipped, but still uses up one of the 128 places.
             // Entries 1 to 127 remain, so the last thread is 127 and the count is one lower than
             // the limit.
             ASSERT_EQ(model.debuggerThreads().size(), 127);
             EXPECT_EQ(model.debuggerThreads().last().id, 127);
         }},
        {"scopes without names, variables without values",
         text({{"selectedFrame", {{"id", 7}}},
               {"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", {{{"id", 7}}}}}}}}},
               {"selectedFrameScopes", {{{"variablesTruncated", true}, {"variables", {{{"name", "x"}, {"type", "int"}}}}},
                                        {{"scope", {{"name", "Globals"}}}, {"error", "G"}, {"variablesTruncated", true}}}}}),
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // A scope entry without its scope object still gets a number and the name Scope, so
             // the numbers of those after it do not shift.
             EXPECT_EQ(model.debuggerScopes(), (QList<InspectorScope>{{1, QStringLiteral("Scope"), false}, {2, QStringLiteral("Globals"), false}}));
             // A missing value shows as Unavailable, while the type that was captured is kept.
             EXPECT_EQ(model.debuggerVariables(),
                       (QList<InspectorVariable>{{QStringLiteral("1-0"), QStringLiteral("x"), QStringLiteral("Unavailable"), QStringLiteral("int"), 0}}));
             // Issues are gathered scope by scope, the error before the truncation notice. The
             // notice names the scope where it has a name and says just scope where it has none.
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("Some scope values were not captured.\nG\nSome Globals values were not captured."));
             // A saved value cannot be expanded, paged or asked about.
             const std::int64_t gate = DebuggerModelProbe{model}.debuggerGate();
             model.expandVariable(QStringLiteral("1-0"));
             model.pageVariables(1);
             model.pageFrames(1);
             model.sendDebuggerCommand(QStringLiteral("bt"));
             // An unchanged gate shows that none of the four requests started or superseded any
             // work.
             EXPECT_EQ(DebuggerModelProbe{model}.debuggerGate(), gate);
             EXPECT_EQ(model.variablePath(), QStringLiteral("Scope"));
         }},
        {"a top-level array", "[]",
         [](OrvaneAppModel &model, const DebuggerModelProbe &probe) {
             // The bytes are valid JSON but not an object, which has its own message. The bare
             // value in the next row gets the general format message instead.
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("The saved snapshot is not a JSON object."));
             EXPECT_EQ(model.debuggerTitle(), QStringLiteral("Saved stop snapshots"));
             EXPECT_FALSE(probe.savedSnapshot());
             // The file stays selected although nothing was loaded from it, so the issue can be
             // seen to belong to it.
             EXPECT_TRUE(model.selectedStopURL());
             EXPECT_FALSE(model.debuggerBusy());
         }},
        {"a bare value", "12",
         [](OrvaneAppModel &model, const DebuggerModelProbe &) {
             // The apostrophes in this sentence are typographic ones and have to match exactly.
             EXPECT_EQ(model.debuggerIssue(), QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
         }},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new run and a new model for each row, so no selection or issue carries over from the
        // row before.
        auto model = showOne(c.bytes);
        // A failed ASSERT inside a check only leaves that lambda, so the remaining rows still run.
        c.check(*model, DebuggerModelProbe{*model});
    }
}

TEST_F(SavedStopsTest, TheCapturedThreadAndFrameCarryTheScopes)
{
    // The captured thread and frame are deliberately second in their lists. A reader that merely
    // took the first entries would select thread 1, or frame 20, and be noticed.
    const json stop = {
        {"capturedAt", "2026-01-02T03:04:05Z"},
        {"stop", {{"description", "Stopped at breakpoint"}, {"threadId", 2}}},
        {"selectedFrame", {{"id", 21}}},
        {"threads", {{{"thread", {{"id", 1}, {"name", "main"}}}, {"stack", {{"stackFrames", {frameObject(11, "run", 9)}}}}},
                     {{"thread", {{"id", 2}, {"name", "worker"}}}, {"stack", {{"stackFrames", {frameObject(20, "inner", 5), frameObject(21, "outer", 6)}}}}}}},
        {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "n"}, {"value", "3"}, {"type", "int"}}}}},
                                 {{"scope", {{"name", "Globals"}}}, {"variables", {{{"name", "g"}, {"value", "4"}}}}}}},
    };
    auto model = showOne(text(stop));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Captured at 2026-01-02T03:04:05Z \u2022 Stopped at breakpoint"));
    EXPECT_EQ(model->selectedThreadID(), 2);
    // Frame 21 from selectedFrame, not frame 20 at the top of the stack.
    EXPECT_EQ(model->selectedFrameID(), 21);
    EXPECT_EQ(model->selectedScopeID(), 1);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Locals"));
    EXPECT_EQ(model->debuggerVariables(),
              (QList<InspectorVariable>{{QStringLiteral("1-0"), QStringLiteral("n"), QStringLiteral("3"), QStringLiteral("int"), 0}}));
    EXPECT_FALSE(model->canShowMoreFrames());

    model->selectScope(2);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Globals"));
    // The prefix follows the selected scope: the first variable of scope 2 is 2-0.
    EXPECT_EQ(model->debuggerVariables().first().id, QStringLiteral("2-0"));

    model->selectFrame(20); // not the captured frame: no scopes
    EXPECT_TRUE(model->debuggerScopes().isEmpty());
    EXPECT_TRUE(model->debuggerVariables().isEmpty());
    EXPECT_FALSE(model->debuggerBusy());

    model->selectThread(1);
    EXPECT_EQ(model->debuggerFrames(), (QList<InspectorFrame>{{11, QStringLiteral("run"), QStringLiteral("/src/App/main.c:9")}}));
    // Thread 1 has no captured frame, so its first frame is selected, and the saved scopes are not
    // shown for it.
    EXPECT_EQ(model->selectedFrameID(), 11);
    EXPECT_TRUE(model->debuggerScopes().isEmpty());

    model->selectThread(2);
    // Coming back to the captured thread selects the captured frame again, not frame 20 that was
    // selected before leaving, and its scopes return with it.
    EXPECT_EQ(model->selectedFrameID(), 21);
    EXPECT_EQ(model->debuggerScopes().size(), 2);
    EXPECT_EQ(model->ownedTasks().count(), 0u) << "a saved stop's selections ask nothing";
}

// The frames above the captured one were read on the way down to it: each of the captured thread shows
// the scopes kept of it, numbered after the captured frame's; a value the debugger could not read shows
// as unavailable, with its reason.
TEST_F(SavedStopsTest, TheFramesAboveTheCapturedOneShowTheScopesKeptOfThem)
{
    // Frame identifier 20 occurs in both threads, and the kept scopes belong to the captured
    // thread's frame only. Of the upper frames, one has scopes, one has only an error, and one has
    // no identifier by which a frame could be matched to it.
    const json stop = {
        {"stop", {{"threadId", 2}}},
        {"selectedFrame", {{"id", 22}}},
        {"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", {frameObject(20, "elsewhere", 1)}}}}},
                     {{"thread", {{"id", 2}}},
                      {"stack", {{"stackFrames", {frameObject(20, "sleep", 1), frameObject(21, "wait", 2), frameObject(22, "main", 3)}}}}}}},
        {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", "2"}, {"type", "int"}}}}}}},
        {"upperFrameScopes",
         {{{"frame", frameObject(20, "sleep", 1)},
           {"scopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "clock"}, {"value", "0"}}}}},
                       {{"scope", {{"name", "Registers"}}},
                        {"variables", {{{"name", "rax"}, {"valueError", "unknown error"}, {"type", "unsigned long"}}, {{"name", "rbx"}}}}}}}},
          {{"frame", frameObject(21, "wait", 2)}, {"error", "DAP scopes failed"}},
          {{"frame", {{"name", "no identifier"}}}, {"scopes", {{{"scope", {{"name", "Locals"}}}}}}}}},
        {"errors", {"Scopes of frame 21: DAP scopes failed"}},
    };
    auto model = showOne(text(stop));
    EXPECT_EQ(model->selectedFrameID(), 22);
    EXPECT_EQ(model->debuggerScopes(), (QList<InspectorScope>{{1, QStringLiteral("Locals"), false}}));
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("Scopes of frame 21: DAP scopes failed")) << "the kept frames add no issue of their own";

    model->selectFrame(20);
    // The numbers start at 17 although the captured frame has a single scope: 1 to 16 are set
    // aside for it, as it can have up to 16. Scope numbers thus stay unique across the frames of
    // the snapshot.
    EXPECT_EQ(model->debuggerScopes(), (QList<InspectorScope>{{17, QStringLiteral("Locals"), false}, {18, QStringLiteral("Registers"), false}}));
    EXPECT_EQ(model->selectedScopeID(), 17);
    // Variable identifiers are built from the scope's number here too, so the first variable of
    // scope 17 is 17-0.
    EXPECT_EQ(model->debuggerVariables(), (QList<InspectorVariable>{{QStringLiteral("17-0"), QStringLiteral("clock"), QStringLiteral("0"), QString(), 0}}));
    model->selectScope(18);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Registers"));
    // The reason is added in parentheses when the file has a valueError; rbx has neither a value
    // nor a reason and gets the plain word.
    EXPECT_EQ(model->debuggerVariables(),
              (QList<InspectorVariable>{{QStringLiteral("18-0"), QStringLiteral("rax"), QStringLiteral("Unavailable (unknown error)"), QStringLiteral("unsigned long"), 0},
                                        {QStringLiteral("18-1"), QStringLiteral("rbx"), QStringLiteral("Unavailable"), QString(), 0}}));

    model->selectFrame(21); // its scopes could not be read
    EXPECT_TRUE(model->debuggerScopes().isEmpty());
    EXPECT_TRUE(model->debuggerVariables().isEmpty());
    EXPECT_FALSE(model->debuggerBusy());

    model->selectThread(1); // another thread's frame of the same identifier is not the one kept
    // The same number as the upper frame selected earlier, but in thread 1, so a lookup by frame
    // identifier alone would wrongly show the sleep frame's scopes.
    EXPECT_EQ(model->selectedFrameID(), 20);
    EXPECT_TRUE(model->debuggerScopes().isEmpty());
    EXPECT_EQ(model->ownedTasks().count(), 0u) << "a saved stop's selections ask nothing";
}

// The register sets of a saved frame, as the live view shows them: each group row expands to the
// registers kept of it, one with the reason it could not be read as unavailable, and goes back up to the
// groups. A group whose registers could not be read, and any other row, stays closed.
TEST_F(SavedStopsTest, ASavedRegisterGroupExpandsToTheRegistersKeptOfIt)
{
    // A group row as it stands among a scope's variables. Its reference marks it as having
    // children, but a saved stop can only open it if its registers were kept in registerGroups.
    const auto group = [](const char *name, int reference) { return json{{"name", name}, {"value", ""}, {"variablesReference", reference}}; };
    const json general = group("General Purpose Registers", 1001), floating = group("Floating Point Registers", 1002),
               vector = group("Advanced Vector Extensions", 1003);
    // The flags row sits between the groups, so the second kept group belongs to the third row and
    // position alone cannot match them. The third kept group names something else, which leaves
    // the vector row with no registers of its own.
    const json registersScope = {
        {"scope", {{"name", "Registers"}, {"variablesReference", 900}}},
        {"variables", {general, {{"name", "flags"}, {"value", "0x0"}, {"variablesReference", 0}}, floating, vector}},
        {"registerGroups",
         {{{"group", general},
           {"registers", {{{"name", "rax"}, {"value", "0x0000000000000002"}, {"type", "unsigned long"}},
                          {{"name", "rbx"}, {"valueError", "register rbx is not available"}, {"type", "unsigned long"}}}},
           {"truncated", false}},
          {{"group", floating}, {"registers", {{{"name", "fctrl"}, {"value", "0x037f"}}}}, {"truncated", false}},
          {{"group", {{"name", "something else"}}}, {"registers", {{{"name", "ymm0"}, {"value", "{}"}}}}, {"truncated", false}}}},
    };
    // The upper frame's scope lists the general group as a row but has no registerGroups, so the
    // same row that opens in the captured frame must stay closed there.
    const json stop = {
        {"stop", {{"threadId", 1}}},
        {"selectedFrame", {{"id", 11}}},
        {"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", {frameObject(10, "sleep", 1), frameObject(11, "main", 2)}}}}}}},
        {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", "2"}}}}}, registersScope}},
        {"upperFrameScopes",
         {{{"frame", frameObject(10, "sleep", 1)},
           {"scopes", {{{"scope", {{"name", "Registers"}}}, {"variables", {general}}, {"error", "DAP variables failed"}}}}}}},
    };
    auto model = showOne(text(stop));
    model->selectScope(2);
    // Kept for comparison, because debuggerVariables changes to the registers once a group is
    // opened.
    const QList<InspectorVariable> groups = model->debuggerVariables();
    ASSERT_EQ(groups.size(), 4);
    QStringList expandable;
    for (const InspectorVariable &row : groups)
        if (model->canExpandVariable(row)) expandable << row.name;
    EXPECT_EQ(expandable, (QStringList{QStringLiteral("General Purpose Registers"), QStringLiteral("Floating Point Registers")}))
        << "a row without kept registers, or whose kept group is another, stays closed";
    EXPECT_FALSE(model->canShowParentVariables());

    model->expandVariable(groups[0].id);
    // The path gains the group's name after the scope's, and it is shortened again on the way back
    // up.
    EXPECT_EQ(model->variablePath(), QStringLiteral("Registers \u203A General Purpose Registers"));
    EXPECT_EQ(model->debuggerVariables(),
              (QList<InspectorVariable>{
                  {QStringLiteral("2-0-0"), QStringLiteral("rax"), QStringLiteral("0x0000000000000002"), QStringLiteral("unsigned long"), 0},
                  {QStringLiteral("2-0-1"), QStringLiteral("rbx"), QStringLiteral("Unavailable (register rbx is not available)"), QStringLiteral("unsigned long"), 0}}));
    EXPECT_TRUE(model->canShowParentVariables());
    model->expandVariable(QStringLiteral("2-0-0")); // a register has nothing below it
    EXPECT_EQ(model->debuggerVariables().size(), 2);

    // Goes up from the registers to the rows of the scope, which must be the same rows as before.
    model->showParentVariables();
    EXPECT_EQ(model->variablePath(), QStringLiteral("Registers"));
    EXPECT_EQ(model->debuggerVariables(), groups);
    model->showParentVariables(); // the scope level stays
    EXPECT_EQ(model->debuggerVariables(), groups);
    // Row 2 is the floating point group, as flags is row 1; its first register is therefore 2-2-0.
    model->expandVariable(groups[2].id);
    EXPECT_EQ(model->debuggerVariables(), (QList<InspectorVariable>{{QStringLiteral("2-2-0"), QStringLiteral("fctrl"), QStringLiteral("0x037f"), QString(), 0}}));
    // The model looks the identifier up among the rows now shown, which are registers, so a
    // group's row from the level above is not found and the path stays.
    model->expandVariable(groups[3].id); // not found at this level
    EXPECT_EQ(model->variablePath(), QStringLiteral("Registers \u203A Floating Point Registers"));

    // Another scope starts at its own level again; a frame whose group could not be read has nothing to open.
    model->selectScope(1);
    // Leaving the scope while a group is open must drop the open group too; otherwise the path and
    // the way up would still refer to the registers.
    EXPECT_EQ(model->variablePath(), QStringLiteral("Locals"));
    EXPECT_FALSE(model->canShowParentVariables());
    model->selectFrame(10);
    ASSERT_EQ(model->debuggerVariables().size(), 1);
    EXPECT_FALSE(model->canExpandVariable(model->debuggerVariables().first()));
    EXPECT_EQ(model->ownedTasks().count(), 0u) << "a saved stop's selections ask nothing";
}

// A stop whose stack above the captured frame is deeper than the frames kept: it says how many were not
// kept, and each of those frames says so too, apart from the frames below the captured one.
TEST_F(SavedStopsTest, FramesPastTheKeptOnesAboveTheCapturedFrameSaySoApartFromTheFramesBelow)
{
    // 37 frames with the captured one at index 33. Scopes are kept for indices 0 to 15, so indices
    // 16 to 32 are the 17 frames above it without any, the count stated in the file.
    json frames = json::array(), upper = json::array();
    for (int index = 0; index < 37; ++index) {
        frames.push_back(frameObject(100 + index, index == 33 ? "main" : "recurse", index + 1));
        // An empty variables array still makes a kept scope, so these frames show a scope without
        // values. That differs from a frame for which nothing was kept.
        if (index < 16) upper.push_back({{"frame", frames.back()}, {"scopes", {{{"scope", {{"name", "Locals"}}}, {"variables", json::array()}}}}});
    }
    const json stop = {
        {"stop", {{"threadId", 1}}},
        {"partial", true},
        {"errors", json::array()},
        {"selectedFrame", frames[33]},
        {"threads", {{{"thread", {{"id", 1}}}, {"stack", {{"stackFrames", frames}}}}}},
        {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", {{{"name", "argc"}, {"value", "2"}}}}}}},
        {"upperFrameScopes", upper},
        {"upperFramesNotKept", 17},
    };
    auto model = showOne(text(stop));
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("This snapshot is partial.\nThe values of 17 frames above the captured frame were not kept."));
    // Frame identifiers are 100 plus the index, so index 33 is frame 133.
    EXPECT_EQ(model->selectedFrameID(), 133);
    EXPECT_EQ(model->selectedFrameNotKept(), std::nullopt) << "the captured frame";
    // Chosen around the edges: 15 is the last frame kept, 16 the first not kept, 32 the last one
    // above the captured frame, and 34 the first below it. Each frame in the gap gives the whole
    // count, 17, not its own position.
    for (const auto &[index, notKept] : std::vector<std::pair<int, std::optional<qsizetype>>>{
             {0, std::nullopt}, {15, std::nullopt}, {16, 17}, {20, 17}, {32, 17}, {34, std::nullopt}, {36, std::nullopt}}) {
        SCOPED_TRACE(index);
        model->selectFrame(100 + index);
        EXPECT_EQ(model->selectedFrameNotKept(), notKept);
        // Frames below the captured one have no scopes either, yet are not reported as not kept,
        // since scopes are only collected for the captured frame and those above it.
        EXPECT_EQ(model->debuggerScopes().isEmpty(), index > 15);
    }
    // The singular form for a count of one.
    EXPECT_EQ(SavedStop::upperFramesNotKeptText(1), QStringLiteral("The values of 1 frame above the captured frame were not kept."));

    // An older file without the count says nothing of the kind.
    json older = stop;
    older.erase("upperFramesNotKept");
    // The assignment alone would build the new model while the old one still exists; resetting
    // first lets the old one go before the next run is written and shown.
    model.reset();
    model = showOne(text(older));
    // Index 20 reported 17 frames above. Without the count in the file it reports nothing, though
    // its scopes are just as absent.
    model->selectFrame(120);
    EXPECT_EQ(model->selectedFrameNotKept(), std::nullopt);
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("This snapshot is partial."));
}

TEST_F(SavedStopsTest, StopFilesAreListedInNumericOrderAndTheNewestIsShown)
{
    QMap<QString, QByteArray> files;
    // The file's own number is its capture time, so the title tells which file was loaded.
    for (int i = 1; i <= 12; ++i) files.insert(QStringLiteral("stop-%1.json").arg(i), text({{"capturedAt", std::to_string(i)}}));
    // Three names that must not be listed: another letter case, another extension, and a temporary
    // suffix after the right one. Their numbers are the highest, so listing one would also change
    // which stop counts as the newest.
    files.insert(QStringLiteral("STOP-13.JSON"), "{}");
    files.insert(QStringLiteral("stop-14.txt"), "{}");
    files.insert(QStringLiteral("stop-15.json.tmp"), "{}");
    const QString run = savedRunWithStops(files);
    auto model = makeDebuggerModel();
    show(*model, run);
    QStringList titles;
    for (const SavedStopChoice &choice : model->savedStops()) titles.push_back(choice.title);
    QStringList expected;
    for (int i = 1; i <= 12; ++i) expected.push_back(QStringLiteral("stop-%1").arg(i));
    // Compared in order: sorting by text would put stop-10 directly after stop-1 and make stop-9
    // the last.
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(model->selectedStopURL(), fileLocation(stopsFolder(run) + QStringLiteral("/stop-12.json")));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Captured at 12 \u2022 Stopped"));

    // Another listed stop is loaded on request; an unlisted one or none changes nothing.
    model->selectSavedStop(model->savedStops().at(2).url);
    // The newly selected file is read in the background, so the title is only checked once the
    // model is idle.
    waitIdle(*model);
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Captured at 3 \u2022 Stopped"));
    const std::int64_t gate = DebuggerModelProbe{*model}.debuggerGate();
    // The file exists in the folder but is not among the choices, and being listed is what counts.
    model->selectSavedStop(fileLocation(stopsFolder(run) + QStringLiteral("/STOP-13.JSON")));
    model->selectSavedStop(std::nullopt);
    // The gate is compared because the selection alone would not show a reload of the same stop.
    EXPECT_EQ(DebuggerModelProbe{*model}.debuggerGate(), gate);
    EXPECT_EQ(model->selectedStopURL(), model->savedStops().at(2).url);
}

TEST_F(SavedStopsTest, OnlyTheLastThousandStopsAreListed)
{
    const QString run = savedRunWithStops({});
    for (int i = 1; i <= 1200; ++i) {
        // A new QFile in each round, closed by its destructor, so each file is complete before the
        // model lists the folder.
        QFile file(stopsFolder(run) + QStringLiteral("/stop-%1.json").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    auto model = makeDebuggerModel();
    show(*model, run);
    ASSERT_EQ(model->savedStops().size(), 1000);
    // Of 1200 the last 1000 are kept by number, 201 to 1200; the newest ones must never be the
    // ones cut off.
    EXPECT_EQ(model->savedStops().first().title, QStringLiteral("stop-201"));
    EXPECT_EQ(model->savedStops().last().title, QStringLiteral("stop-1200"));
}

TEST_F(SavedStopsTest, WithoutStopsTheIssueSaysWhereCurrentThreadsAre)
{
    // The run is written without any stop files, so there is nothing to load and the explanation
    // takes the place of an error.
    const QString run = writeRun(projectA, 0);
    auto model = makeDebuggerModel();
    show(*model, run);
    EXPECT_TRUE(model->savedStops().isEmpty());
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("No saved stop snapshot"));
    EXPECT_EQ(model->debuggerIssue(), liveOnly);
    EXPECT_FALSE(model->debuggerBusy());

    // A run identifier that names no evidence folder is refused before anything is read.
    show(*model, QStringLiteral("../") + run);
    // The identifier contains a path step upwards. It is turned down as an identifier, and the
    // title goes back to the placeholder instead of the text about having no snapshot.
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("Invalid run identifier"));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Saved stop snapshots"));
    EXPECT_FALSE(model->debuggerBusy());

    // Nothing selected: refresh only supersedes; the reset shows the placeholder.
    model->selectSession(std::nullopt);
    waitIdle(*model);
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Saved stop snapshots"));
    // With no run selected there is no issue either, so the refusal from the previous selection
    // must not linger.
    EXPECT_FALSE(model->debuggerIssue());
}

TEST_F(SavedStopsTest, StopFilesAreOpenedAsRegularFilesOnly)
{
    // The link's target holds valid JSON. If the link were followed, the stop would load without
    // an issue and the test would notice.
    const QString run = savedRunWithStops({{QStringLiteral("target.txt"), "{}"}});
    const QString stops = stopsFolder(run);
    // Opening a named pipe for reading normally waits for a writer, and there is none here, so a
    // plain open would hang the load. As stop-2 it is the newest and is opened first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stops + QStringLiteral("/stop-2.json")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(stops + QStringLiteral("/target.txt"), stops + QStringLiteral("/stop-1.json")));
    auto model = makeDebuggerModel();
    show(*model, run); // a named pipe does not block the reader
    ASSERT_EQ(model->savedStops().size(), 2);
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("stop-2.json is not a regular evidence file"));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Saved stop snapshots"));
    model->selectSavedStop(model->savedStops().first().url); // a link is not followed
    waitIdle(*model);
    // ELOOP is what the system gives when a link is met by an open that does not follow links.
    EXPECT_EQ(model->debuggerIssue(), platform::systemErrorText(ELOOP));
    EXPECT_FALSE(DebuggerModelProbe{*model}.savedSnapshot());
}

TEST_F(SavedStopsTest, AStopFileOfUpTo64MiBIsRead)
{
    QTemporaryDir folder;
    const QString exact = folder.filePath(QStringLiteral("stop-1.json"));
    {
        QByteArray bytes = R"({"capturedAt":"big"})";
        // Spaces after the object are valid JSON whitespace, so the file reaches the limit exactly
        // and still parses. The object itself takes 20 bytes and the padding fills the rest.
        bytes.append(QByteArray(SavedStop::displayLimit - bytes.size(), ' '));
        QFile file(exact);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), SavedStop::displayLimit);
    }
    EXPECT_EQ(SavedStop::load(fileLocation(exact)).capturedAt, QStringLiteral("big"));

    // One byte more is refused before it is read (the file is sparse).
    const QString larger = folder.filePath(QStringLiteral("stop-2.json"));
    {
        QFile file(larger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing extends the file without writing its contents, so the size check can be tested
        // without producing the data.
        ASSERT_TRUE(file.resize(SavedStop::displayLimit + 1));
    }
    try {
        SavedStop::load(fileLocation(larger));
        // Reached only if the load did not throw; without it a missing refusal would pass
        // unnoticed. A try block is used so the message can be compared as well.
        ADD_FAILURE() << "read";
    } catch (const PresentationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The saved snapshot exceeds the 64 MiB display limit."));
    }
}

TEST_F(SavedStopsTest, AListingForARunNoLongerSelectedIsDropped)
{
    const QString first = savedRunWithStops({{QStringLiteral("stop-1.json"), "{}"}});
    const QString second = writeRun(projectA, 10);
    auto model = makeDebuggerModel();
    // Starts the listing for the first run but does not wait for it, so the next line can change
    // the selection before the result is taken in.
    model->selectSession(first);
    ConsoleModelProbe{*model}.setSelectedSessionID(second); // as though the selection moved on without a refresh
    waitIdle(*model);
    EXPECT_TRUE(model->savedStops().isEmpty());
    // The dropped result touches nothing, the busy flag included. Clearing it is left to the
    // refresh that normally comes with a change of selection, and here there was none.
    EXPECT_TRUE(model->debuggerBusy());
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Saved stop snapshots"));
}

// Calls the listing function directly, without a model or fixture: a run with no stops folder is
// an ordinary case, while any other failure to read the folder must be reported.
TEST(SavedStopListing, AMissingFolderIsEmptyAndAnUnreadableOneFails)
{
    QTemporaryDir folder;
    EXPECT_TRUE(listSavedStops(fileLocation(folder.filePath(QStringLiteral("stops")), true)).isEmpty());
    const QString file = folder.filePath(QStringLiteral("plain"));
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement.
    QFile(file).open(QIODevice::WriteOnly);
    try {
        listSavedStops(fileLocation(file, true));
        ADD_FAILURE() << "listed";
    } catch (const std::exception &error) {
        // A plain file where a folder is expected gives ENOTDIR, and the description has to be the
        // system's text for it. std::current_exception is valid here because the handler is still
        // active.
        EXPECT_EQ(platform::errorDescription(std::current_exception()), platform::systemErrorText(ENOTDIR));
    }
}

} // namespace
