// The controller as it is built and started in each mode, and its settings file.
#include "OrvaneRemoteRig.h"

using namespace host_rig;

namespace {

// Builds a controller with neither client, device id nor account, so what a test sees comes from
// the mode and the files under root alone. The log callback keeps the bare pointer to lines, which
// is why a caller declares its list before the controller: locals die in reverse order, and the
// list must still exist for a line logged during destruction.
std::unique_ptr<OrvaneRemote> plain(const QString &root, OrvaneRemote::Mode mode, QStringList *lines = nullptr)
{
    return std::make_unique<OrvaneRemote>(QUrl::fromLocalFile(root), mode, std::nullopt, std::nullopt, nullptr, [lines](const QString &line) {
        if (lines) lines->append(line);
    });
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file closes when this object goes out of scope, so the bytes are on disk by the time the
    // helper returns. A failed open returns from this helper alone and the calling test runs on,
    // because a fatal assertion just leaves the function it stands in.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened and a file with no bytes both come back as an empty array, so a
// caller cannot tell them apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(OrvaneRemoteConstruction, OffAndSampleStartNothingAndSampleNeverReadsTheFile)
{
    QTemporaryDir root;
    // A file a sample controller must not even look at.
    writeFile(root.filePath("remote-access.json"), "not json");
    // Both modes run against the same folder and the same broken file, so whatever the first pass
    // did to the file would still be there for the last check.
    for (const OrvaneRemote::Mode mode : {OrvaneRemote::Mode::off, OrvaneRemote::Mode::sample}) {
        SCOPED_TRACE(toString(mode).toStdString());
        QStringList lines;
        auto remote = plain(root.path(), mode, &lines);
        EXPECT_EQ(remote->service(), nullptr);
        EXPECT_EQ(lines, QStringList{QStringLiteral("Remote service was not created. mode=") + toString(mode) +
                                     QStringLiteral(". No node joins, so Tavrin admin shows no connection from this launch.")});
        // The notice differs by mode, so it is taken before the start and compared afterwards
        // instead of being spelled out twice.
        const std::optional<QString> noticeBefore = remote->notice();
        remote->start(tavrin::StoredAccount{QStringLiteral("acct-1"), QStringLiteral("token"), {}, {}, {}});
        EXPECT_FALSE(remote->signedInAccountID()) << "start hands nothing on";
        EXPECT_FALSE(remote->hasServiceTask());
        EXPECT_EQ(lines.size(), 1);
        EXPECT_EQ(remote->notice(), noticeBefore);
        // Hosting on and a notice about running projects show that the broken file played no part
        // here: a controller that reads such a file comes up with hosting off and unreadableText,
        // as the off branch below expects.
        if (mode == OrvaneRemote::Mode::sample) {
            EXPECT_TRUE(remote->hostingEnabled());
            EXPECT_EQ(remote->controlledDeviceID(), QStringLiteral("preview-macbook"));
            EXPECT_EQ(remote->rows().size(), 3);
            EXPECT_EQ(remote->rows()[1].title, QStringLiteral("Travel MacBook"));
            EXPECT_FALSE(remote->rows()[2].online);
            EXPECT_EQ(remote->listState(), RemoteMacListState(RemoteMacListState::Case::onNetwork));
            EXPECT_EQ(remote->record().approvedDeviceIDs, QStringList{QStringLiteral("preview-macbook")});
            EXPECT_EQ(remote->notice(), QStringLiteral("Projects, builds, terminals, and Git are running on Travel MacBook."));
        } else {
            EXPECT_EQ(remote->notice(), OrvaneRemote::unreadableText);
        }
        // Stopping takes the notice away in both modes, even the one about the unreadable file.
        testing_support::waitFor(remote->stop());
        EXPECT_EQ(remote->notice(), std::nullopt);
    }
    EXPECT_EQ(readFile(root.filePath("remote-access.json")), QByteArray("not json"));
}

TEST(OrvaneRemoteConstruction, TheSettingsFileDecidesHostingAndApprovalsOnce)
{
    // Each row gives the file's bytes and what the controller must make of them. A file is taken
    // whole or not at all: the row without names has hosting set to true, yet hosting stays off.
    // In the last row the name alone fills 1024 * 1024 bytes, so the JSON around it carries the
    // file past the mebibyte.
    const struct {
        const char *name;
        // Without a value no file is written at all, which is no error: the defaults apply and no
        // notice is shown.
        std::optional<QByteArray> file;
        bool hosting;
        QStringList approved;
        std::optional<QString> notice;
    } cases[] = {
        {"no file", std::nullopt, false, {}, std::nullopt},
        {"valid", R"({"approvedDeviceIDs":["d1","d2"],"hostingEnabled":true,"names":{"d1":"Studio"}})", true, {"d1", "d2"}, std::nullopt},
        {"not json", "{", false, {}, OrvaneRemote::unreadableText},
        {"hosting is a number", R"({"approvedDeviceIDs":[],"hostingEnabled":1,"names":{}})", false, {}, OrvaneRemote::unreadableText},
        {"no names", R"({"approvedDeviceIDs":[],"hostingEnabled":true})", false, {}, OrvaneRemote::unreadableText},
        {"over a thousand devices", [] {
             QByteArray ids;
             // Runs from d0 to d1000, which makes 1001 ids, one more than a thousand. The first
             // goes in without a comma, the rest with one in front, so the list stays valid JSON
             // and its length is what gets it refused.
             for (int n = 0; n < 1001; ++n) ids += (n ? ",\"d" : "\"d") + QByteArray::number(n) + "\"";
             return R"({"approvedDeviceIDs":[)" + ids + R"(],"hostingEnabled":true,"names":{}})";
         }(),
         false, {}, OrvaneRemote::unreadableText},
        {"over a mebibyte", R"({"approvedDeviceIDs":[],"hostingEnabled":true,"names":{"d":")" + QByteArray(1024 * 1024, 'x') + "\"}}", false, {},
         OrvaneRemote::unreadableText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Off mode reads the settings just as live mode does, so both must give the same result
        // for a row.
        for (const OrvaneRemote::Mode mode : {OrvaneRemote::Mode::live, OrvaneRemote::Mode::off}) {
            // A fresh folder for each mode, because the end of the loop body overwrites the file
            // and the next pass would otherwise start from that one.
            QTemporaryDir root;
            if (c.file) writeFile(root.filePath("remote-access.json"), *c.file);
            auto remote = plain(root.path(), mode);
            EXPECT_EQ(remote->hostingEnabled(), c.hosting);
            EXPECT_EQ(remote->record().approvedDeviceIDs, c.approved);
            EXPECT_EQ(remote->notice(), c.notice);
            // For the row without a file both sides are empty, so a constructor that wrote out its
            // defaults would fail here.
            EXPECT_EQ(readFile(root.filePath("remote-access.json")), c.file.value_or(QByteArray())) << "reading never writes";
            // Read once: a file changed later is not read again.
            writeFile(root.filePath("remote-access.json"), R"({"approvedDeviceIDs":["late"],"hostingEnabled":true,"names":{}})");
            // The replacement is valid and approves another device, so a second read during the
            // start would show as "late" in the list; the valid row must still hold d1 and d2.
            remote->start(std::nullopt);
            EXPECT_EQ(remote->record().approvedDeviceIDs, c.approved);
        }
    }
}

TEST(OrvaneRemoteConstruction, EveryChangeIsSavedAtOnceAndNamesAreStoredCleaned)
{
    QTemporaryDir root;
    // Starting from an unreadable file leaves hosting off, so the first call below is a real
    // change, and it shows that a broken file does not block later saves.
    writeFile(root.filePath("remote-access.json"), "{");
    auto remote = plain(root.path(), OrvaneRemote::Mode::off);
    QSignalSpy hosting(remote.get(), &OrvaneRemote::hostingEnabledChanged);
    QSignalSpy record(remote.get(), &OrvaneRemote::recordChanged);
    remote->setHostingEnabled(true);
    remote->setHostingEnabled(true);
    EXPECT_EQ(hosting.count(), 1) << "only a change signals";
    EXPECT_EQ(record.count(), 1);
    // Loads a separate copy from disk with no event loop turn in between, so the save must have
    // finished inside setHostingEnabled.
    EXPECT_TRUE(RemoteAccessRecord::load(root.filePath("remote-access.json")).hostingEnabled) << "the unreadable file is replaced";

    // The title has 104 characters: a direction override, "caM" and 100 times "n". Stored, the
    // override is gone and the rest is cut to 64, so 3 + 61 characters remain.
    RemoteMacRow row{QStringLiteral("d1"), {}, QStringLiteral("\u202EcaM") + QString(100, QLatin1Char('n')), {}, {}, {}, true, false, QStringLiteral("orvane-mac")};
    remote->approve(row);
    // The same row under another id and marked as this computer itself. Approving it must add
    // nothing, which is why the saved list below still holds d1 alone.
    RemoteMacRow self = row;
    self.deviceID = QStringLiteral("me");
    self.isSelf = true;
    remote->approve(self);
    const RemoteAccessRecord saved = RemoteAccessRecord::load(root.filePath("remote-access.json"));
    EXPECT_EQ(saved.approvedDeviceIDs, QStringList{QStringLiteral("d1")});
    EXPECT_EQ(saved.names.value(QStringLiteral("d1")), QStringLiteral("caM") + QString(61, QLatin1Char('n')));
    EXPECT_EQ(saved, remote->record());

    // A data root that is a file: nothing can be saved; the change stays in memory and the notice says so.
    QTemporaryDir blocked;
    writeFile(blocked.filePath("file"), "x");
    auto unsaved = plain(blocked.filePath("file"), OrvaneRemote::Mode::off);
    unsaved->setHostingEnabled(true);
    EXPECT_TRUE(unsaved->hostingEnabled());
    EXPECT_TRUE(unsaved->record().hostingEnabled);
    EXPECT_EQ(unsaved->notice(), OrvaneRemote::unsavedText);
}

TEST(OrvaneRemoteConstruction, LiveWithoutAnEngineBuildsNoServiceAndSaysWhy)
{
    QTemporaryDir root;
    tavrin::AccountModel::Options options;
    // The model and system version given here are what the controller later reports as its host
    // facts; the account is where it gets them from.
    options.device = tavrin::DeviceDescription{QStringLiteral("dev-1"), QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("en_US")};
    options.appName = QStringLiteral("Orvane");
    const auto client = testing_support::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:9")), std::make_shared<tavrin::URLSessionTransport>());
    tavrin::AccountModel account(client, std::make_shared<const tavrin::InMemoryAccountStore>(), platform::UserDefaults::inMemory(),
                                 tavrin::AccountModel::Storage(QStringLiteral("Tavrin")), options);
    QStringList lines;
    // The account and the list of lines are declared before the controller that is given pointers
    // to them, so they outlive it.
    OrvaneRemote remote(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::live, client, QStringLiteral("dev-1"), &account,
                        [&lines](const QString &line) { lines << line; });
    EXPECT_EQ(remote.service(), nullptr);
    EXPECT_EQ(remote.listState(), RemoteMacListState::failed(QStringLiteral("This build has no tailnet engine, so remote control is off.")));
    EXPECT_EQ(remote.hostModel(), QStringLiteral("Mac15,3"));
    EXPECT_EQ(remote.hostOSVersion(), QStringLiteral("15.4"));
    // Fatal, since the next line indexes the list and would read past its end if nothing had been
    // logged.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Remote service was not created. mode=live. This build has no tailnet engine, so remote control is off. No node "
                                       "joins, so Tavrin admin shows no connection from this launch."));
    // Without a service the account is still handed on, and no task follows anything.
    remote.start(tavrin::StoredAccount{QStringLiteral("acct-0123456789"), QStringLiteral("token"), {}, {}, {}});
    EXPECT_EQ(remote.signedInAccountID(), QStringLiteral("acct-0123456789"));
    EXPECT_FALSE(remote.hasServiceTask());
    // The cut counts the whole id, prefix included: "acct-" takes five characters and "012" the
    // other three.
    EXPECT_EQ(lines.last(), QStringLiteral("Remote account update. signedIn=true; account=acct-012; device=dev-1.")) << "an account id logs 8 characters";

    // Live without an account model: no service, the log names it off, empty host facts.
    QStringList second;
    // Built with Mode::live, but with no account passed in the logged mode is off and the sentence
    // about the engine is missing, unlike the first controller.
    OrvaneRemote bare(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::live, client, QStringLiteral("dev-1"), nullptr,
                      [&second](const QString &line) { second << line; });
    EXPECT_EQ(second, QStringList{QStringLiteral("Remote service was not created. mode=off. No node joins, so Tavrin admin shows no connection from this launch.")});
    EXPECT_TRUE(bare.hostModel().isEmpty());
    EXPECT_TRUE(bare.hostOSVersion().isEmpty());
}

TEST(OrvaneRemoteConstruction, ALiveStartFollowsTheServiceOnceAndTheTokenGoesWithTheAccount)
{
    HostRig rig;
    ASSERT_NE(rig.remote->service(), nullptr);
    EXPECT_TRUE(rig.logged->contains(QStringLiteral("Remote service created. device=host-device-0001; app=orvane-mac; hosting=off. The node joins only after "
                                                    "GET /remote/status reports remote.enabled on. Addresses are not logged.")));
    // The first call fetches the provider, the second asks it for a token. This happens before
    // startUp, so the token does not depend on the start.
    EXPECT_EQ(testing_support::waitFor(rig.remote->sessionTokenProvider()()), testing_support::sessionToken);
    ASSERT_TRUE(rig.startUp());
    EXPECT_EQ(rig.remote->signedInAccountID(), QStringLiteral("acct-1"));
    // Counted and not just looked up, because a start that handed the account on twice would log
    // the same line again.
    const int updates = rig.logCount(QStringLiteral("Remote account update. signedIn=true; account=acct-1; device=host-device-0001."));
    EXPECT_EQ(updates, 1);
    // A second start changes nothing, not even the account.
    rig.remote->start(tavrin::StoredAccount{QStringLiteral("acct-2"), QStringLiteral("t"), {}, {}, {}});
    EXPECT_EQ(rig.remote->signedInAccountID(), QStringLiteral("acct-1"));
    EXPECT_EQ(rig.logCount(QStringLiteral("Remote account update. signedIn=true; account=acct-2; device=host-device-0001.")), 0);
    // Signed out: the service is asked with no token.
    rig.account->signOut();
    EXPECT_EQ(testing_support::waitFor(rig.remote->sessionTokenProvider()()), std::nullopt);
    // Destroys the model while the controller lives on. The provider has to notice that and answer
    // with no token instead of reaching into a destroyed object.
    rig.account.reset();
    EXPECT_EQ(testing_support::waitFor(rig.remote->sessionTokenProvider()()), std::nullopt) << "the model is gone";
}
