// "terminals.json": what is read, what is refused, and that a refused file is never overwritten.
#include "TerminalsFixture.h"

#include <sys/stat.h>

using namespace orvane;
using testing_support::harnessErrorText;
using namespace terminalsmodel;

namespace {

const QString tabA = QStringLiteral("0A7C51E2-6B1F-4C50-9D8E-3E2F1A0B9C01");
const QString tabB = QStringLiteral("1B8D62F3-7C20-4D61-8E9F-4F301B1CAD12");
const QString projectA = QStringLiteral("2C9E7304-8D31-4E72-9FA0-50412C2DBE23");

QByteArray tabJson(const QString &id, const QString &extra = QString(), const QString &directory = QStringLiteral("\"file:///work/App/\""),
                   const QString &title = QStringLiteral("\"Shell 1\""))
{
    return QStringLiteral(R"({"id":"%1","projectID":"%2","title":%3,"directory":%4,)"
                          R"("profile":{"id":"shell","name":"Shell","executable":"/bin/bash","arguments":["-l"]}%5})")
        .arg(id, projectA, title, directory, extra)
        .toUtf8();
}

QByteArray document(const QByteArray &tabs, const QByteArray &selected = "[]", const QByteArray &version = "3",
                    const QByteArray &rest = R"(,"claudeSetups":[])")
{
    return "{\"version\":" + version + ",\"tabs\":[" + tabs + "],\"selected\":" + selected + rest + "}";
}

QByteArray padded(const QByteArray &json, qsizetype size)
{
    QByteArray bytes = json;
    bytes.insert(bytes.size() - 1, QByteArray(size - json.size(), ' '));
    return bytes;
}

class TerminalsFile : public TerminalsModelTest {
protected:
    void writeFile(const QByteArray &bytes)
    {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

} // namespace

TEST_F(TerminalsFile, NoFileIsWritableAndTheFirstSaveCreatesThePrivateFile)
{
    model = std::make_unique<AppTerminals>(QUrl::fromLocalFile(dataFolder() + QStringLiteral("/new/data")), false, host->services(host));
    model->restoreTabs();
    EXPECT_TRUE(model->isWritable());
    EXPECT_FALSE(model->issue());
    EXPECT_TRUE(model->allTabs().isEmpty());
    const QString path = dataFolder() + QStringLiteral("/new/data/terminals.json");
    EXPECT_FALSE(QFile::exists(path));
    model->save();
    ASSERT_TRUE(QFile::exists(path));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\n  \"claudeSetups\" : [],\n  \"selected\" : [],\n  \"tabs\" : [],\n  \"version\" : 3\n}"));
}

TEST_F(TerminalsFile, RefusedFilesSetTheIssueAndAreNeverOverwritten)
{
    const QString retained = QStringLiteral(". The saved file was retained.");
    const QString format = QStringLiteral("Cannot restore terminals: The data couldn’t be read because it isn’t in the correct format") + retained;
    const QString unsupported = QStringLiteral("Cannot restore terminals: The saved terminal list has an unsupported format") + retained;
    const QString tooLarge = QStringLiteral("Cannot restore terminals: The saved terminal list is too large") + retained;
    struct Case {
        const char *name;
        QByteArray bytes;
        QString issue;
    };
    const std::vector<Case> cases{
        {"one byte over the limit", padded(document(tabJson(tabA)), AppTerminals::fileLimit + 1), tooLarge},
        {"empty", QByteArray(), format},
        {"version 0", document(tabJson(tabA), "[]", "0"), unsupported},
        {"version 4", document(tabJson(tabA), "[]", "4"), unsupported},
        {"repeated tab id", document(tabJson(tabA) + "," + tabJson(tabA.toLower())), unsupported},
        {"odd selected", document(tabJson(tabA), "[\"" + projectA.toUtf8() + "\"]"), format},
        {"null title", document(tabJson(tabA, QString(), QStringLiteral("\"file:///work/App/\""), QStringLiteral("null"))), format},
        {"directory not a url", document(tabJson(tabA, QString(), QStringLiteral("\"not a url\""))), format},
        {"relative directory", document(tabJson(tabA, QString(), QStringLiteral("\"work/App\""))), format},
        {"agent gemini",
         document(tabJson(tabA, QStringLiteral(R"(,"conversation":{"agent":"gemini","id":"%1","directory":"file:///work/App/"})").arg(uuidText()))),
         format},
        {"nested arrays", QByteArray(1000000, '[') + QByteArray(1000000, ']'), format},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        writeFile(c.bytes);
        makeModel();
        EXPECT_EQ(model->issue(), c.issue);
        EXPECT_FALSE(model->isWritable());
        EXPECT_TRUE(model->allTabs().isEmpty());
        // Later changes of the running model leave the file as it was.
        EXPECT_FALSE(model->openTab(shellProfile(), app, std::nullopt, std::nullopt));
        model->save();
        EXPECT_EQ(harnessErrorText([&] { model->setClaudeSetup(ClaudeProjectSetup{true, "Work", "/tmp"}, app.id); }),
                  QStringLiteral("Project terminal settings are unavailable."));
        model->mergeSharedClaudeSetup(SharedClaudeSetup{true, "Work"}, app.id);
        testing_support::waitFor(model->shutdown());
        EXPECT_TRUE(model->claudeSetups().isEmpty());
        EXPECT_EQ(fileBytes(), c.bytes);
        model.reset();
    }
}

TEST_F(TerminalsFile, AFileOfExactlyTheLimitIsRead)
{
    writeFile(padded(document(tabJson(tabA)), AppTerminals::fileLimit));
    ASSERT_EQ(fileBytes().size(), AppTerminals::fileLimit);
    makeModel();
    EXPECT_FALSE(model->issue());
    EXPECT_TRUE(model->isWritable());
    ASSERT_EQ(model->allTabs().size(), 1);
}

TEST_F(TerminalsFile, VersionOneWithoutSetupsSavesAsThreeWithAnEmptyArray)
{
    const QString selected = QStringLiteral(R"(["%1","%2"])").arg(projectA.toLower(), tabB);
    writeFile(document(tabJson(tabA) + "," + tabJson(tabB, QStringLiteral(R"(,"restoreOnLaunch":null,"claudeSetup":null)")),
                       selected.toUtf8(), "1", ""));
    makeModel();
    ASSERT_FALSE(model->issue());
    ASSERT_EQ(model->allTabs().size(), 2);
    for (const ProjectTerminal &t : model->allTabs()) {
        EXPECT_FALSE(t.restoreOnLaunch);
        EXPECT_FALSE(t.claudeSetup);
        EXPECT_FALSE(t.conversation);
    }
    EXPECT_EQ(model->selected().value(QUuid::fromString(projectA)), QUuid::fromString(tabB));
    EXPECT_TRUE(model->claudeSetups().isEmpty());
    model->save();
    const QByteArray saved = fileBytes();
    EXPECT_TRUE(saved.contains("\"claudeSetups\" : [],")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"version\" : 3"));
    EXPECT_TRUE(saved.contains("\"directory\" : \"file:\\/\\/\\/work\\/App\\/\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(projectA.toUtf8())) << "identifiers are written in upper case";

    // Read again, the same tabs, selection and setups.
    const QList<ProjectTerminal> tabs = model->allTabs();
    const QMap<QUuid, QUuid> selection = model->selected();
    testing_support::waitFor(model->shutdown());
    makeModel();
    EXPECT_EQ(model->allTabs(), tabs);
    EXPECT_EQ(model->selected(), selection);
}

TEST_F(TerminalsFile, EveryFieldSurvivesASaveAndARead)
{
    makeModel();
    const QString claudeFolder = folder.path() + QStringLiteral("/claude config");
    ASSERT_TRUE(QDir().mkpath(claudeFolder));
    model->setClaudeSetup(ClaudeProjectSetup{true, QStringLiteral("Work"), claudeFolder}, app.id);
    const std::optional<QUuid> id = model->openTab(claudeProfile(), app, QUrl::fromLocalFile(QStringLiteral("/work/My App/")), std::nullopt);
    ASSERT_TRUE(id);
    settle();
    model->apply([&] {
        TerminalState state = ScriptedHost::running(*model->liveID(*id));
        state.conversation = TerminalConversation(TerminalAgent::claude, uuidText(), QUrl::fromLocalFile(QStringLiteral("/work/My App/")));
        return state;
    }(), *id);
    const QList<ProjectTerminal> tabs = model->allTabs();
    ASSERT_TRUE(tabs.at(0).conversation);
    ASSERT_TRUE(tabs.at(0).claudeSetup);
    EXPECT_EQ(tabs.at(0).restoreOnLaunch, true);
    const QMap<QUuid, ClaudeProjectSetup> setups = model->claudeSetups();
    testing_support::waitFor(model->shutdown());
    model.reset();
    makeModel();
    EXPECT_FALSE(model->issue());
    EXPECT_EQ(model->allTabs(), tabs);
    EXPECT_EQ(model->claudeSetups(), setups);
    EXPECT_EQ(model->selected().value(app.id), *id);
}
