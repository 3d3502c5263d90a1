// The vault's values: their JSON form read back exactly, strict decoding, validation and sibling order.
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"

#include "ContentVaultSupport.h"
#include "Platform/SecretStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace orvane;
using namespace content_testing;

namespace {

// Each call makes a project with fresh ids, so two projects in one vault clash only where a test
// copies an id across on purpose.
ProjectContent projectWith(QList<ProjectNote> notes, QList<ProjectTaskList> lists = {})
{
    ProjectContent content = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/work/App.xcodeproj"));
    content.notes = std::move(notes);
    content.lists = std::move(lists);
    return content;
}

// ProjectNote::make() gives each note an id of its own. Setting it afterwards lets a test put one
// id in two places.
ProjectNote noteWithID(const QUuid &id)
{
    ProjectNote note = ProjectNote::make();
    note.id = id;
    return note;
}

TEST(ContentVaultValues, TheEmptyVaultValidatesAndEncodesAsVersionOneWithoutProjects)
{
    const ProjectContentVault empty;
    // vaultErrorOf gives the kind of the error its body throws, and std::nullopt when nothing is
    // thrown.
    EXPECT_EQ(vaultErrorOf([&] { empty.validate(); }), std::nullopt);
    EXPECT_EQ(encodeContentJson(empty), QByteArray(R"({"version":1,"projects":[]})"));
    // Written with the keys the other way round: the encoder has one fixed order, the decoder
    // takes either.
    EXPECT_EQ(decodeContentJson<ProjectContentVault>(R"({"projects":[],"version":1})"), empty);
}

TEST(ContentVaultValues, EveryFieldReadsBackTheSameAndOptionalFieldsWithoutAValueAreLeftOut)
{
    // The title has a slash and quotes and the body a line break, which a JSON string treats
    // specially. The last character of the body lies outside the 16-bit range, so QString holds it
    // as two units that must come back as one pair.
    ProjectNote note = ProjectNote::make(QStringLiteral("Plan / \"next\""), QStringLiteral("Line\none \u00e9\u2014\U0001F600"));
    // The length is given because the data holds a zero byte, at which the constructor without a
    // length would stop. The ten bytes include 0x00 and 0xff, so this value is not text and needs
    // the base64 form.
    note.richText = QByteArray("{\\rtf1 \x00\xff}", 10);
    note.isPrompt = true;
    note.pinned = true;
    note.modified = ContentDate{0.1 + 0.2}; // no short decimal form
    // A negative date lies before the reference point of the count and must keep its sign and
    // size.
    note.deleted = ContentDate{-63114076800.0};
    // The parent is a random id that no task in the list has. validate() refuses such a task, yet
    // the vault below must decode, so decoding alone does not check the links between tasks.
    ProjectTask child = task(QUuid::createUuid(), QUuid::createUuid(), -3, QStringLiteral("Child"), true);
    child.collapsed = true;
    child.noteID = note.id;
    child.modified = ContentDate{727412345.123456789};
    // A value this small is usually printed with an exponent, so the reader has to take that form
    // too.
    child.deleted = ContentDate{1e-7};
    // This position is 2^53 + 1, the first whole number a double cannot hold. Were positions to
    // pass through a double on the way, it would come back as 9007199254740992.
    ProjectTaskList list = listOf({task(QUuid::createUuid(), std::nullopt, 9'007'199'254'740'993LL), child});
    list.deleted = ContentDate{3.0};
    ProjectContent content = projectWith({note, ProjectNote::make()}, {list});
    content.selectedNote = note.id;
    content.selectedList = list.id;
    content.lastTab = QStringLiteral("Tasks");
    ProjectContentVault vault;
    // The second project has empty lists and nothing selected, so full and bare projects pass
    // through one encoding.
    vault.projects = {content, projectWith({})};

    const QByteArray json = encodeContentJson(vault);
    EXPECT_EQ(decodeContentJson<ProjectContentVault>(json), vault);
    // The exact bytes are compared, so a field added, renamed or moved shows up here. The
    // whole-number date appears as 100, without a fraction, and the absent noteID and deleted have
    // no key.
    EXPECT_EQ(encodeContentJson(task(numberedID(1), numberedID(2), 1, QStringLiteral("t"))),
              QByteArray(R"({"id":"00000000-0000-0000-0000-000000000001","parentID":"00000000-0000-0000-0000-000000000002","position":1,)"
                         R"("text":"t","completed":false,"collapsed":false,"modified":100})"))
        << "compact, in the order of the fields";
    EXPECT_TRUE(json.contains(contentIdText(note.id).toLatin1())) << "upper-case id text";
    // The ten bytes set above, in standard base64 with its padding. The slash stands in the JSON
    // as it is, not escaped.
    EXPECT_TRUE(json.contains("\"richText\":\"e1xydGYxIAD/fQ==\"")) << json.constData();

    // Absent optional values: no key at all, never null.
    const QByteArray bare = encodeContentJson(ProjectNote::make());
    // This searches the raw bytes, not the parsed keys. It works because the title and body of a
    // new note contain neither word.
    for (const char *key : {"richText", "deleted"}) EXPECT_FALSE(bare.contains(key)) << key;
    const nlohmann::json plainTask = nlohmann::json::parse(encodeContentJson(task(QUuid::createUuid(), std::nullopt, 0)).toStdString());
    for (const char *key : {"parentID", "noteID", "deleted"}) EXPECT_FALSE(plainTask.contains(key)) << key;
    // ordered_json keeps the keys in the order they were written. Plain nlohmann::json sorts them
    // by name and would hide a change of order.
    const nlohmann::ordered_json keys = nlohmann::ordered_json::parse(encodeContentJson(content).toStdString());
    std::vector<std::string> order;
    for (auto it = keys.begin(); it != keys.end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"id", "catalogID", "name", "path", "notes", "lists", "selectedNote", "selectedList", "lastTab",
                                               "modified"}));
}

TEST(ContentVaultValues, DecodingIsStrictAboutRequiredKeysTypesIdsAndBase64)
{
    // A valid note is the base that every case below alters in one place. nlohmann::json sorts its
    // keys, so the altered notes also reach the decoder in an order the encoder does not use.
    const nlohmann::json note = nlohmann::json::parse(encodeContentJson(ProjectNote::make()).toStdString());
    // Says whether the changed JSON still decodes as a note; an error of the vault counts as a
    // refusal, whatever its kind.
    const auto decodes = [](const nlohmann::json &json) {
        return !vaultErrorOf([&] { decodeContentJson<ProjectNote>(QByteArray::fromStdString(json.dump())); }).has_value();
    };
    EXPECT_TRUE(decodes(note));
    struct Case {
        const char *what;
        std::function<void(nlohmann::json &)> change;
        // The expected answer, compared below with what the lambda of the same name returns.
        bool decodes;
    };
    // Required keys must be there with the right type, while an unknown key is ignored and a null
    // optional value reads as absent. Ids are taken in either case but must have the plain
    // 36-character form: substr(1) leaves 35 and is refused. The base64 must be exact: "e1xydA=="
    // is four bytes, but the same text without its two padding characters, or with a line break
    // inside, is refused.
    const std::vector<Case> cases = {
        {"no title", [](nlohmann::json &j) { j.erase("title"); }, false},
        {"no body", [](nlohmann::json &j) { j.erase("body"); }, false},
        {"no isPrompt", [](nlohmann::json &j) { j.erase("isPrompt"); }, false},
        {"no modified", [](nlohmann::json &j) { j.erase("modified"); }, false},
        {"a number for the title", [](nlohmann::json &j) { j["title"] = 3; }, false},
        {"a string for pinned", [](nlohmann::json &j) { j["pinned"] = "true"; }, false},
        {"a string for the date", [](nlohmann::json &j) { j["modified"] = "1"; }, false},
        {"braces around the id", [](nlohmann::json &j) { j["id"] = "{" + j["id"].get<std::string>() + "}"; }, false},
        {"a short id", [](nlohmann::json &j) { j["id"] = j["id"].get<std::string>().substr(1); }, false},
        {"a lower-case id", [](nlohmann::json &j) { j["id"] = QString::fromStdString(j["id"].get<std::string>()).toLower().toStdString(); }, true},
        {"rich text with a stray character", [](nlohmann::json &j) { j["richText"] = "e1xydGYx*A=="; }, false},
        {"rich text without padding", [](nlohmann::json &j) { j["richText"] = "e1xydA"; }, false},
        {"rich text with a line break", [](nlohmann::json &j) { j["richText"] = "e1xy\ndA=="; }, false},
        {"rich text", [](nlohmann::json &j) { j["richText"] = "e1xydA=="; }, true},
        {"a null rich text", [](nlohmann::json &j) { j["richText"] = nullptr; }, true},
        {"an unknown key", [](nlohmann::json &j) { j["colour"] = "red"; }, true},
        {"a whole date", [](nlohmann::json &j) { j["modified"] = 700000000; }, true},
    };
    for (const Case &c : cases) {
        // Each case starts from a new copy, so the changes do not add up.
        nlohmann::json changed = note;
        c.change(changed);
        EXPECT_EQ(decodes(changed), c.decodes) << c.what;
    }
    EXPECT_EQ(decodeContentJson<ProjectNote>(QByteArray::fromStdString([&] {
                  nlohmann::json j = note;
                  j.erase("richText");
                  return j.dump();
              }())).richText,
              std::nullopt);

    // A task: no parent reads as the top level; a position must be a whole number.
    nlohmann::json top = nlohmann::json::parse(encodeContentJson(task(QUuid::createUuid(), QUuid::createUuid(), 2)).toStdString());
    top.erase("parentID");
    EXPECT_EQ(decodeContentJson<ProjectTask>(QByteArray::fromStdString(top.dump())).parentID, std::nullopt);
    // The parent is already gone and the task decoded without it just above, so the fraction is
    // the one thing left to refuse.
    top["position"] = 1.5;
    EXPECT_EQ(vaultErrorOf([&] { decodeContentJson<ProjectTask>(QByteArray::fromStdString(top.dump())); }), ContentVaultError::Kind::invalidData);
    // In turn: nothing at all, an array in place of the object, an object cut short, no projects,
    // projects of the wrong type, and a byte that is not UTF-8. Failures of the JSON parser must
    // come out as invalidData too, not as the parser's own exception.
    for (const char *text : {"", "[]", "{", "{\"version\":1}", "{\"version\":1,\"projects\":{}}", "\xff"})
        EXPECT_EQ(vaultErrorOf([&] { decodeContentJson<ProjectContentVault>(QByteArray(text)); }), ContentVaultError::Kind::invalidData) << text;
}

TEST(ContentVaultValues, DatesReadBackToTheSameDouble)
{
    // The fixed seed repeats the same dates on each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(-7e10, 7e10);
    for (int i = 0; i < 2000; ++i) {
        ProjectNote note = ProjectNote::make();
        // Every third date is divided by a power of two between 2^0 and 2^39. At i = 39 the
        // largest possible value, 7e10, shrinks to about 0.13. The dates therefore cover many
        // magnitudes, where a fixed number of decimals would lose bits.
        note.modified = ContentDate{i % 3 == 0 ? std::ldexp(seconds(random), -int(i % 40)) : seconds(random)};
        // Exact equality is meant: a tolerance would hide a date that drifts a little with each
        // save.
        EXPECT_EQ(decodeContentJson<ProjectNote>(encodeContentJson(note)).modified.seconds, note.modified.seconds) << note.modified.seconds;
    }
    const ContentDate now = ContentDate::now();
    EXPECT_GT(now.seconds, 7e8) << "seconds since 2001, not 1970";
    // A count from 1970 passed 1.5e9 in 2017, so the two bounds together tell the two starting
    // points apart.
    EXPECT_LT(now.seconds, 1.5e9);
}

TEST(ContentVaultValues, ValidationRefusesEachBrokenInvariantAndNothingElse)
{
    // The cases share these ids, which does no harm because each builds a vault of its own.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid shared = QUuid::createUuid();
    struct Case {
        const char *what;
        // A function, so that the vault is built when its turn comes in the loop below.
        std::function<ProjectContentVault()> vault;
        bool valid;
    };
    const auto vaultOf = [](QList<ProjectContent> projects) {
        ProjectContentVault vault;
        vault.projects = std::move(projects);
        return vault;
    };
    // One project with one list, so the tasks given are the only thing that can be wrong.
    const auto withTasks = [&](QList<ProjectTask> tasks) { return vaultOf({projectWith({}, {listOf(std::move(tasks))})}); };
    const std::vector<Case> cases = {
        {"version 2", [&] {
             // The vault is valid but for its version, and in the next case a version below 1 is
             // refused as well.
             ProjectContentVault vault = vaultOf({projectWith({})});
             vault.version = 2;
             return vault;
         }, false},
        {"version 0", [&] {
             ProjectContentVault vault;
             vault.version = 0;
             return vault;
         }, false},
        {"one project id twice", [&] {
             // Both projects keep their own catalog ids, so the project id is the single clash.
             // The next case is the reverse.
             ProjectContent first = projectWith({});
             ProjectContent second = projectWith({});
             second.id = first.id;
             return vaultOf({first, second});
         }, false},
        {"one catalog id twice", [&] {
             ProjectContent first = projectWith({});
             ProjectContent second = projectWith({});
             second.catalogID = first.catalogID;
             return vaultOf({first, second});
         }, false},
        {"a note id twice in one project", [&] { return vaultOf({projectWith({noteWithID(shared), noteWithID(shared)})}); }, false},
        {"a note id once in each of two projects", [&] { return vaultOf({projectWith({noteWithID(shared)}), projectWith({noteWithID(shared)})}); }, true},
        {"a list id twice in one project", [&] {
             // The same list value stands twice, so both entries carry one id. Ids of notes and
             // lists need to be unique within a project, not across the vault, as the accepted
             // cases with two projects show.
             ProjectTaskList list = listOf({});
             return vaultOf({projectWith({}, {list, list})});
         }, false},
        {"a list id once in each of two projects", [&] {
             const ProjectTaskList list = listOf({});
             return vaultOf({projectWith({}, {list}), projectWith({}, {list})});
         }, true},
        {"a task id twice in one list", [&] { return withTasks({task(a, std::nullopt, 0), task(a, std::nullopt, 1)}); }, false},
        {"a task that is its own parent", [&] { return withTasks({task(a, a, 0)}); }, false},
        {"two tasks each other's parent", [&] { return withTasks({task(a, b, 0), task(b, a, 0)}); }, false},
        {"a chain that runs into a loop", [&] {
             // From the first task the parents run a, b, c, b and so on. The loop holds neither
             // the first task nor a, so a walk that only watched for its own starting point would
             // never end.
             const QUuid c = QUuid::createUuid();
             return withTasks({task(QUuid::createUuid(), a, 0), task(a, b, 0), task(b, c, 0), task(c, b, 0)});
         }, false},
        {"a parent in another list of the project", [&] {
             // Both tasks are in one project, but a parent is looked for in the task's own list.
             return vaultOf({projectWith({}, {listOf({task(a, std::nullopt, 0)}), listOf({task(b, a, 0)})})});
         }, false},
        {"a parent no task has", [&] { return withTasks({task(b, QUuid::createUuid(), 0)}); }, false},
        {"a live task under a deleted one", [&] {
             // A deleted task still counts as a parent. It also stands after its child in the
             // list, so the check cannot depend on parents coming first.
             ProjectTask parent = task(a, std::nullopt, 0);
             parent.deleted = ContentDate{5};
             return withTasks({task(b, a, 0), parent});
         }, true},
        {"links and selections that name nothing, repeated and missing positions", [&] {
             // Both tasks have position 4 and nothing has 0 to 3: positions order siblings and
             // need be neither unique nor without gaps. The links to notes and the selections may
             // name ids that do not exist.
             ProjectTask linked = task(a, std::nullopt, 4);
             linked.noteID = QUuid::createUuid();
             ProjectContent content = projectWith({}, {listOf({linked, task(b, std::nullopt, 4)})});
             content.selectedNote = QUuid::createUuid();
             content.selectedList = QUuid::createUuid();
             return vaultOf({content});
         }, true},
    };
    for (const Case &c : cases) {
        const ProjectContentVault vault = c.vault();
        EXPECT_EQ(vaultErrorOf([&] { vault.validate(); }), c.valid ? std::nullopt : std::optional(ContentVaultError::Kind::invalidData)) << c.what;
    }
}

TEST(ContentVaultValues, SiblingsOfEqualPositionOrderByTheirIdTextTheSameEverywhere)
{
    // The first digits are 0 and A, so as text this id comes before the next one, and both have
    // position 1.
    const ProjectTask low = task(QUuid::fromString(QStringLiteral("0A000000-0000-0000-0000-000000000000")), std::nullopt, 1);
    const ProjectTask high = task(QUuid::fromString(QStringLiteral("A0000000-0000-0000-0000-000000000000")), std::nullopt, 1);
    // This has the highest id of the three but position 0, so it must still come first.
    const ProjectTask first = task(QUuid::fromString(QStringLiteral("F0000000-0000-0000-0000-000000000000")), std::nullopt, 0);
    EXPECT_TRUE(low.precedes(high));
    EXPECT_FALSE(high.precedes(low));
    // No task precedes itself. A sort needs this of its comparison, or its behaviour is undefined.
    EXPECT_FALSE(low.precedes(low));
    EXPECT_TRUE(first.precedes(low)) << "the position decides first";
    // The tasks go in as high, low, first and must come out as first, low, high. No parent given
    // means the top level.
    const QList<ProjectTask> ordered = listOf({high, low, first}).children(std::nullopt);
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered.at(0).id, first.id);
    EXPECT_EQ(ordered.at(1).id, low.id);
    EXPECT_EQ(ordered.at(2).id, high.id);

    // The comparison of ids is that of their texts, for any ids (QUuid's own order looks at the variant).
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        QUuid x;
        QUuid y;
        std::uniform_int_distribution<int> byte(0, 255);
        QByteArray bytesX(16, 0);
        QByteArray bytesY(16, 0);
        for (int k = 0; k < 16; ++k) {
            bytesX[k] = char(byte(random));
            // For odd i the two ids share their bytes, and the last one is drawn again below. Such
            // pairs differ in the last two digits at most and are now and then equal, which
            // independent random ids would practically never be.
            bytesY[k] = char(i % 2 ? bytesX[k] : char(byte(random)));
        }
        bytesY[15] = char(byte(random));
        x = QUuid::fromRfc4122(bytesX);
        y = QUuid::fromRfc4122(bytesY);
        // The text order is the reference. The sign of compareIdText must agree with it, and in
        // the next check a result of zero must mean equal texts.
        EXPECT_EQ(compareIdText(x, y) < 0, contentIdText(x) < contentIdText(y));
        EXPECT_EQ(compareIdText(x, y) == 0, contentIdText(x) == contentIdText(y));
    }
}

TEST(ContentVaultValues, EachErrorHasItsSentenceAndTheKeychainCaseItsStatus)
{
    EXPECT_EQ(ContentVaultError::keychain(-25300).userText(), QStringLiteral("Cannot access the encryption key in Keychain (-25300)."));
    EXPECT_EQ(ContentVaultError::keychain(7).userText(), QStringLiteral("Cannot access the encryption key in Keychain (7)."));
    // This status has a sentence of its own in place of the one with a number.
    EXPECT_EQ(ContentVaultError::keychain(platform::SecretStatus::noService).userText(), platform::SecretStatus::noServiceText());
    EXPECT_EQ(ContentVaultError::keychain(7).status(), 7);
    EXPECT_EQ(ContentVaultError::missingKey().userText(),
              QStringLiteral("The encryption key is unavailable on this computer. Enter the recovery key to unlock Notes and Tasks."));
    EXPECT_EQ(ContentVaultError::invalidData().userText(),
              QStringLiteral("The content file is damaged or uses an unsupported format. Restore an encrypted backup."));
    EXPECT_EQ(ContentVaultError::changedOnDisk().userText(),
              QStringLiteral("The content file changed outside this window. Pending edits are retained. Export a backup before reopening Orvane."));
    EXPECT_EQ(ContentVaultError::notLoaded().userText(), QStringLiteral("Notes and Tasks are not unlocked."));
    EXPECT_EQ(ContentVaultError::wrongKey().userText(), QStringLiteral("The recovery key does not unlock this file, or the file is damaged."));
    // The general way from any caught exception to its text must give the vault error's own
    // sentence.
    EXPECT_EQ(platform::errorDescription(std::make_exception_ptr(ContentVaultError::notLoaded())), QStringLiteral("Notes and Tasks are not unlocked."));
}

TEST(ContentVaultValues, NewValuesTakeTheirDefaults)
{
    const ProjectNote note = ProjectNote::make();
    EXPECT_EQ(note.title, QStringLiteral("Untitled note"));
    EXPECT_TRUE(note.body.isEmpty());
    // The optional fields are tested for holding a value, not for what the value is.
    EXPECT_FALSE(note.richText || note.isPrompt || note.pinned || note.deleted);
    EXPECT_NE(ProjectNote::make().id, note.id);
    const ProjectTaskList list = ProjectTaskList::make();
    EXPECT_EQ(list.title, QStringLiteral("Tasks"));
    EXPECT_TRUE(list.tasks.isEmpty());
    const QUuid catalog = QUuid::createUuid();
    const ProjectContent content = ProjectContent::make(catalog, QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj"));
    EXPECT_EQ(content.catalogID, catalog);
    EXPECT_FALSE(content.selectedNote || content.selectedList || content.lastTab);
    // The catalog id serves here as any id would: make() takes the parent it is given without
    // looking for such a task.
    const ProjectTask made = ProjectTask::make(QStringLiteral("Do"), catalog, 3);
    EXPECT_EQ(made.parentID, catalog);
    EXPECT_EQ(made.position, 3);
    EXPECT_FALSE(made.completed || made.collapsed || made.noteID || made.deleted);
}

} // namespace
