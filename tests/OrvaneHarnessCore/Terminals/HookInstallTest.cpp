// The hooks written into Grok's and Antigravity's own configuration.
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"

#include "TerminalTestSupport.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;
using testing_support::harnessErrorText;

namespace {

// The shell runs the helper only if the capture variable is set and not empty; ":-" supplies an
// empty text when it is unset, which also works under "set -u". The two commands differ only in
// the path of the executable, as after a move of the program.
const QString command = QStringLiteral("if [ -n \"${ORVANE_TERMINAL_CAPTURE:-}\" ]; then '/opt/o/orvane' terminal-conversation; fi");
const QString newCommand = QStringLiteral("if [ -n \"${ORVANE_TERMINAL_CAPTURE:-}\" ]; then '/new/orvane' terminal-conversation; fi");

// The complete content expected in Grok's hook file. The description is the mark by which an
// existing file is recognised as ours, so changing that text would turn files already installed
// into foreign ones. The group comes from hookGroup() itself, so these tests do not fix its inner
// form.
json grokContent(const QString &hook)
{
    return {{"description", "Orvane conversation capture v1"},
            {"hooks", {{"SessionStart", json::array({TerminalConversationHook::hookGroup(hook)})}}}};
}

} // namespace

TEST(HookInstall, JsonTextKeepsSlashes)
{
    // The slash stays bare while the quote is escaped. Paths in the commands therefore stay
    // readable in the files.
    EXPECT_EQ(TerminalConversationHook::jsonText(json("a/b\"c")), QStringLiteral(R"("a/b\"c")"));
    // The output is compact with the keys in sorted order, whatever order they were given in. The
    // byte comparisons in the tests below depend on that.
    EXPECT_EQ(TerminalConversationHook::jsonText(json{{"b", 1}, {"a", "/"}}), QStringLiteral(R"({"a":"/","b":1})"));
}

TEST(HookInstall, GrokHookIsWrittenOnceAndUpdatedOnlyWhenItIsOurs)
{
    Folder folder;
    // Neither grok nor hooks exists yet, so the install has to create the folders on the way.
    const QString file = folder.path(QStringLiteral("grok/hooks/orvane-conversation.json"));
    const json group = TerminalConversationHook::hookGroup(command);

    TerminalConversationHook::installGrokHook(file, group);
    const QByteArray written = contents(file);
    EXPECT_EQ(written, TerminalConversationHook::jsonText(grokContent(command)).toUtf8());
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // A file that is written anew and moved into place would normally have another inode. The same
    // inode together with the same bytes shows that the second install left the file alone.
    const ino_t inode = inodeOf(file);
    TerminalConversationHook::installGrokHook(file, group);
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(contents(file), written);

    // Ours with another command: replaced, keeping the file's mode.
    ::chmod(QFile::encodeName(file).constData(), 0640);
    // The 0600 above is for a new file only. An update takes over the mode it finds, here 0640.
    TerminalConversationHook::installGrokHook(file, TerminalConversationHook::hookGroup(newCommand));
    EXPECT_EQ(contents(file), TerminalConversationHook::jsonText(grokContent(newCommand)).toUtf8());
    EXPECT_EQ(modeOf(file), mode_t(0640));
}

// Every refusal must name the file in its message and leave the bytes untouched.
TEST(HookInstall, GrokHookThatIsNotOursStaysAsItIs)
{
    Folder folder;
    const json group = TerminalConversationHook::hookGroup(command);
    // Carries our mark but a different command, so an install that accepted it would visibly
    // change the content.
    const QString marked = folder.write(QStringLiteral("marked.json"), TerminalConversationHook::jsonText(grokContent(newCommand)).toUtf8());
    struct Case {
        const char *what;
        // A function, so that each file is made only when its case runs; it returns the path to
        // install to.
        std::function<QString()> make;
        QString ending;
    };
    const QString another = QStringLiteral(" already contains another hook.");
    // The list contains our description text, but only an object can carry the mark. The link
    // points at content that would be updated if it were a regular file.
    const Case cases[] = {
        {"another description", [&] { return folder.write(QStringLiteral("a/hook.json"), R"({"description":"Mine","hooks":{}})"); }, another},
        {"no description", [&] { return folder.write(QStringLiteral("b/hook.json"), R"({"hooks":{}})"); }, another},
        {"a list", [&] { return folder.write(QStringLiteral("c/hook.json"), R"(["Orvane conversation capture v1"])"); }, another},
        {"a link to our file", [&] { return folder.link(QStringLiteral("d/hook.json"), marked); }, another},
        {"65,537 bytes", [&] {
             QByteArray big = TerminalConversationHook::jsonText(grokContent(newCommand)).toUtf8();
             // The content is ours and still valid JSON, so the size alone, one byte above the
             // limit, leads to the refusal.
             big.insert(1, QByteArray(65537 - big.size(), ' '));
             return folder.write(QStringLiteral("e/hook.json"), big);
         }, another},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = c.make();
        const QByteArray before = contents(file);
        EXPECT_EQ(harnessErrorText([&] { TerminalConversationHook::installGrokHook(file, group); }),
                  QStringLiteral("Cannot install conversation capture because ") + file + c.ending);
        EXPECT_EQ(contents(file), before);
    }
    if (::getuid() == 0) {
        // Our own content in another user's file is not ours to replace.
        const QString file = folder.write(QStringLiteral("h/hook.json"), contents(marked));
        // Needs root, as other users cannot give files away. The content would be replaced if the
        // file were still ours.
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        EXPECT_EQ(harnessErrorText([&] { TerminalConversationHook::installGrokHook(file, group); }),
                  QStringLiteral("Cannot install conversation capture because ") + file + another);
        EXPECT_EQ(contents(file), contents(marked));
    }
    // Text that is not JSON takes another path: the general message about the data's format is
    // expected, without the file name and the "Cannot install" opening.
    const QString broken = folder.write(QStringLiteral("f/hook.json"), "{not json");
    EXPECT_EQ(userErrorText([&] { TerminalConversationHook::installGrokHook(broken, group); }),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    EXPECT_EQ(contents(broken), QByteArray("{not json"));

    // 65,536 bytes of our own file are still read and updated.
    QByteArray fits = TerminalConversationHook::jsonText(grokContent(newCommand)).toUtf8();
    // Exactly at the limit. The padding is gone afterwards, because an update writes the whole
    // file anew in compact form.
    fits.insert(1, QByteArray(65536 - fits.size(), ' '));
    const QString file = folder.write(QStringLiteral("g/hook.json"), fits);
    TerminalConversationHook::installGrokHook(file, group);
    EXPECT_EQ(contents(file), TerminalConversationHook::jsonText(grokContent(command)).toUtf8());
}

// Unlike Grok's hook, this entry lives in a file shared with other tools, so the steps build on
// each other: create, merge, repeat, update.
TEST(HookInstall, AntigravityEntryBesideOthers)
{
    Folder folder;
    const QString file = folder.path(QStringLiteral("home/.gemini/config/hooks.json"));
    const QString backup = file + QStringLiteral(".orvane-backup");
    // Spelled out by hand, so the test fixes the form of the entry: one hook object directly in
    // the SessionStart list, with a timeout of 3.
    const json entry = {{"SessionStart", json::array({{{"type", "command"}, {"command", command.toStdString()}, {"timeout", 3}}})}};

    // A new file holds only our entry.
    TerminalConversationHook::installAntigravityHook(file, command);
    EXPECT_EQ(json::parse(contents(file).toStdString()), json({{"orvane-conversation", entry}}));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // There was no earlier content to keep, so no backup is made.
    EXPECT_FALSE(exists(backup));

    // Another tool's file: our entry joins it; the user's bytes go to the backup once.
    const QByteArray theirs = "{\n  \"other-tool\" : {\"SessionStart\" : [{\"command\" : \"/bin/true\"}]}\n}\n";
    // Replaces the file from the first step, so our entry is missing again. The uneven spacing
    // makes these bytes differ from what jsonText() would write.
    folder.write(QStringLiteral("home/.gemini/config/hooks.json"), theirs, 0600);
    TerminalConversationHook::installAntigravityHook(file, command);
    const json merged = json::parse(contents(file).toStdString());
    EXPECT_EQ(merged.at("other-tool"), json::parse(R"({"SessionStart":[{"command":"/bin/true"}]})"));
    EXPECT_EQ(merged.at("orvane-conversation"), entry);
    // The whole file is rewritten in compact form, so the other tool keeps its values but not its
    // layout.
    EXPECT_EQ(contents(file), TerminalConversationHook::jsonText(merged).toUtf8());
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // The backup must hold the raw bytes. A copy written from the parsed object would have lost
    // the spacing and the line breaks.
    EXPECT_EQ(contents(backup), theirs);
    EXPECT_EQ(modeOf(backup), mode_t(0600));

    // The same command again: nothing is written.
    const ino_t inode = inodeOf(file);
    TerminalConversationHook::installAntigravityHook(file, command);
    EXPECT_EQ(inodeOf(file), inode);

    // Our entry with an extra key: only the command changes; the backup is never replaced.
    json withExtra = merged;
    // The extra key stands for an edit made to our entry by hand. It survives only if the update
    // sets the command in place and does not put a fresh entry there.
    withExtra["orvane-conversation"]["SessionStart"][0]["extra"] = "kept";
    folder.write(QStringLiteral("home/.gemini/config/hooks.json"), QByteArray::fromStdString(withExtra.dump()), 0600);
    TerminalConversationHook::installAntigravityHook(file, newCommand);
    const json updated = json::parse(contents(file).toStdString());
    EXPECT_EQ(updated.at("orvane-conversation").at("SessionStart").at(0).at("extra"), "kept");
    EXPECT_EQ(updated.at("orvane-conversation").at("SessionStart").at(0).at("command"), newCommand.toStdString());
    EXPECT_EQ(updated.at("other-tool"), merged.at("other-tool"));
    // The file was changed again, yet the backup still holds the bytes from before our first
    // change, not the version with the extra key.
    EXPECT_EQ(contents(backup), theirs);
}

// An entry under our name is updated only if SessionStart holds exactly one object whose command
// is a terminal-conversation one. Anything else is left alone.
TEST(HookInstall, AntigravityRefusals)
{
    Folder folder;
    const QString notOurs = QStringLiteral(" already contains another orvane-conversation hook.");
    const QString unreadable = QStringLiteral(" is not a readable JSON object.");
    struct Case {
        const char *what;
        QByteArray content;
        QString ending;
    };
    // The cases come close to our form: the first has a fitting command but a second element
    // beside it, the fourth has the right word as bare text. A list as the whole file and broken
    // JSON share one message here, unlike with Grok's file.
    const Case cases[] = {
        {"two elements", R"({"orvane-conversation":{"SessionStart":[{"command":"x terminal-conversation"},{"command":"y"}]}})", notOurs},
        {"a foreign command", R"({"orvane-conversation":{"SessionStart":[{"command":"/bin/true"}]}})", notOurs},
        {"not an object entry", R"({"orvane-conversation":[1]})", notOurs},
        {"an element that is not an object", R"({"orvane-conversation":{"SessionStart":["terminal-conversation"]}})", notOurs},
        {"a list", R"([{"orvane-conversation":{}}])", unreadable},
        {"not JSON", "{oops", unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is written again for each case, so a refusal must leave neither a change
        // nor a backup behind for the next one.
        const QString file = folder.write(QStringLiteral("case/hooks.json"), c.content);
        EXPECT_EQ(harnessErrorText([&] { TerminalConversationHook::installAntigravityHook(file, command); }),
                  QStringLiteral("Cannot install conversation capture because ") + file + c.ending);
        EXPECT_EQ(contents(file), c.content);
        EXPECT_FALSE(exists(file + QStringLiteral(".orvane-backup")));
    }
    const QString target = folder.write(QStringLiteral("target.json"), R"({"a":1})");
    // The target is a proper JSON object that would be merged if it were named directly. Through a
    // link it counts as unreadable, and the target keeps its bytes.
    const QString link = folder.link(QStringLiteral("linked/hooks.json"), target);
    EXPECT_EQ(harnessErrorText([&] { TerminalConversationHook::installAntigravityHook(link, command); }),
              QStringLiteral("Cannot install conversation capture because ") + link + unreadable);
    EXPECT_EQ(contents(target), QByteArray(R"({"a":1})"));
}
