/*
 * Exercises BuildService on small application bundles written to a temporary folder: computing an
 * identity from a bundle's content, storing bundles under that identity, and reading a built
 * product's Info.plist. The identity ties the parts together, since it names the folder under
 * data/builds and is computed again to check what is stored there. BuiltBundle writes the same
 * bytes for each folder it is given, so two bundles differ only where a test changes one. Several
 * tests alter their bundle or the stored copy step by step, so the order of their blocks matters.
 */
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/UserError.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::harnessErrorText;

namespace {

// Creates the parent folders and replaces earlier content. The bytes are on disk on return,
// because the QFile closes as it leaves scope. It returns void because ASSERT_TRUE needs that, and
// a failed open ends this helper but not the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds a property list with string values only. Keys and values go in unescaped, so they must
// not hold characters such as & or <. QMap iterates in key order, so equal maps give equal bytes,
// which the identity comparisons rely on.
QByteArray plist(const QMap<QString, QString> &values)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        xml += "<key>" + it.key().toUtf8() + "</key><string>" + it.value().toUtf8() + "</string>";
    return xml + "</dict></plist>\n";
}

// A built Mac bundle "<folder>/My.app" with an executable and, optionally, "My.app.dSYM" beside it.
struct BuiltBundle {
    QString folder;
    QString application;
    QString symbols;

    // The initialisers read the parameter, which hides the member of the same name. The files are
    // written here, so a constructed bundle is complete on disk.
    explicit BuiltBundle(const QString &folder, bool withSymbols = true)
        : folder(folder), application(folder + QStringLiteral("/My.app")), symbols(folder + QStringLiteral("/My.app.dSYM"))
    {
        write(application + QStringLiteral("/Contents/Info.plist"),
              plist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("dev.example.My")}, {QStringLiteral("CFBundleExecutable"), QStringLiteral("My")}}));
        write(application + QStringLiteral("/Contents/MacOS/My"), "binary");
        if (withSymbols) write(symbols + QStringLiteral("/Contents/Resources/DWARF/My"), "dwarf");
    }
    QUrl applicationURL() const { return fileLocation(application, true); }
    // Looks at the disk on each call, so a bundle built without symbols gives nullopt, the same
    // value a caller passes for a build that has none.
    std::optional<QUrl> symbolsURL() const { return QFileInfo::exists(symbols) ? std::optional<QUrl>(fileLocation(symbols, true)) : std::nullopt; }
    BuildService::ApplicationLocation location() const
    {
        return {applicationURL(), fileLocation(application + QStringLiteral("/Contents/Info.plist"))};
    }
};

} // namespace

TEST(BuildIdentity, DependsOnNamesKindsLinkTargetsAndContentOnly)
{
    QTemporaryDir root;
    const BuiltBundle bundle(root.filePath(QStringLiteral("a")));
    const QString base = BuildService::buildIdentity(bundle.applicationURL(), bundle.symbolsURL());
    // The identity serves as a folder name under data/builds, so its length and letter case are
    // fixed.
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());

    // The same content elsewhere has the same identity.
    const BuiltBundle copy(root.filePath(QStringLiteral("b")));
    EXPECT_EQ(BuildService::buildIdentity(copy.applicationURL(), copy.symbolsURL()), base);
    // The symbols count too: the same application without them is a different build.
    EXPECT_NE(BuildService::buildIdentity(bundle.applicationURL(), std::nullopt), base);

    struct Change {
        const char *what;
        std::function<void(const BuiltBundle &)> apply;
    };
    // Each entry makes one change that the identity has to notice. The renamed file keeps its
    // bytes, the empty folder and the empty file add only a name and a kind, and the link points
    // to nothing that exists, so it has to be read without being followed.
    const Change changes[] = {
        {"a byte of a file", [](const BuiltBundle &b) { write(b.application + QStringLiteral("/Contents/MacOS/My"), "binarY"); }},
        {"an empty folder", [](const BuiltBundle &b) { QDir().mkpath(b.application + QStringLiteral("/Contents/Resources")); }},
        {"an empty file", [](const BuiltBundle &b) { write(b.application + QStringLiteral("/Contents/PkgInfo"), QByteArray()); }},
        {"a file renamed", [](const BuiltBundle &b) {
             QFile::rename(b.symbols + QStringLiteral("/Contents/Resources/DWARF/My"), b.symbols + QStringLiteral("/Contents/Resources/DWARF/Me"));
         }},
        {"a link", [](const BuiltBundle &b) { QFile::link(QStringLiteral("../outside"), b.application + QStringLiteral("/Contents/Link")); }},
    };
    int index = 0;
    for (const Change &change : changes) {
        // A fresh bundle for each change, in c0, c1 and so on, keeps the changes from adding up;
        // each is compared with the unchanged base.
        const BuiltBundle changed(root.filePath(QStringLiteral("c%1").arg(index++)));
        change.apply(changed);
        EXPECT_NE(BuildService::buildIdentity(changed.applicationURL(), changed.symbolsURL()), base) << change.what;
    }

    // A link contributes its destination text, not what it points to.
    const BuiltBundle linked(root.filePath(QStringLiteral("l")));
    write(root.filePath(QStringLiteral("outside.txt")), "one");
    QFile::link(root.filePath(QStringLiteral("outside.txt")), linked.application + QStringLiteral("/Contents/Link"));
    const QString withLink = BuildService::buildIdentity(linked.applicationURL(), linked.symbolsURL());
    // The linked file goes from "one" to "two" while the link's text stays the same, so the
    // identity must stay too.
    write(root.filePath(QStringLiteral("outside.txt")), "two");
    EXPECT_EQ(BuildService::buildIdentity(linked.applicationURL(), linked.symbolsURL()), withLink);
    // The old link has to go first, because QFile::link does not replace an existing file. The new
    // target, outside2.txt, is never created: the different text alone has to change the identity.
    QFile::remove(linked.application + QStringLiteral("/Contents/Link"));
    QFile::link(root.filePath(QStringLiteral("outside2.txt")), linked.application + QStringLiteral("/Contents/Link"));
    EXPECT_NE(BuildService::buildIdentity(linked.applicationURL(), linked.symbolsURL()), withLink);

    // The root itself may be reached through a link.
    QFile::link(bundle.application, root.filePath(QStringLiteral("alias.app")));
    // Only the root is resolved this way. The result equals base because the bundle in "a" has not
    // been changed since base was computed.
    EXPECT_EQ(BuildService::buildIdentity(fileLocation(root.filePath(QStringLiteral("alias.app")), true), bundle.symbolsURL()), base);
    const QString missing = root.filePath(QStringLiteral("missing.app"));
    EXPECT_EQ(harnessErrorText([&] { BuildService::buildIdentity(fileLocation(missing, true), std::nullopt); }),
              QStringLiteral("Cannot read build artifact: ") + missing);
}

TEST(BuildProducts, StoresOnceReusesVerifiedCopiesAndRefusesAlteredOnes)
{
    QTemporaryDir root;
    // Nothing creates this folder beforehand, so the first storeProducts call has to make it along
    // with builds.
    const QUrl storage = fileLocation(root.filePath(QStringLiteral("data")), true);
    const BuiltBundle bundle(root.filePath(QStringLiteral("built")));

    const auto stored = BuildService::storeProducts(bundle.applicationURL(), bundle.symbolsURL(), storage);
    const QString folder = root.filePath(QStringLiteral("data/builds/")) + stored.buildID;
    // Stored members have fixed names: My.app becomes Application.app, and its symbols
    // Application.app.dSYM.
    EXPECT_EQ(stored.application, fileLocation(folder + QStringLiteral("/Application.app"), true));
    EXPECT_EQ(stored.symbols, fileLocation(folder + QStringLiteral("/Application.app.dSYM"), true));
    // Recomputing over the renamed copy gives the same value, so the name of the bundle's root
    // folder is not part of the identity. Without that, a stored build could not be checked
    // against its own folder name.
    EXPECT_EQ(BuildService::buildIdentity(stored.application, stored.symbols), stored.buildID);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Application.app/Contents/MacOS/My")).isFile());

    // The same content again: the same identifier and no second copy or staging folder left.
    const auto again = BuildService::storeProducts(bundle.applicationURL(), bundle.symbolsURL(), storage);
    EXPECT_EQ(again.buildID, stored.buildID);
    // Hidden entries are listed as well, so a leftover whose name starts with a dot would also
    // fail this.
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("data/builds"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{stored.buildID});

    // Without symbols: an identity over the application alone and no symbols member.
    const BuiltBundle plain(root.filePath(QStringLiteral("plain")), false);
    const auto withoutSymbols = BuildService::storeProducts(plain.applicationURL(), std::nullopt, storage);
    // The application's bytes equal those of the first bundle; only the missing symbols set the
    // two identifiers apart.
    EXPECT_NE(withoutSymbols.buildID, stored.buildID);
    EXPECT_FALSE(withoutSymbols.symbols);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("data/builds/")) + withoutSymbols.buildID + QStringLiteral("/Application.app.dSYM")));

    // An altered stored copy is refused and left as it was found.
    write(folder + QStringLiteral("/Application.app/Contents/MacOS/My"), "tampered");
    // The fresh build is intact and still maps to this folder, so the error can only come from
    // checking the stored copy's content.
    EXPECT_EQ(harnessErrorText([&] { BuildService::storeProducts(bundle.applicationURL(), bundle.symbolsURL(), storage); }),
              QStringLiteral("Stored build identity does not match its content"));
    QFile tampered(folder + QStringLiteral("/Application.app/Contents/MacOS/My"));
    ASSERT_TRUE(tampered.open(QIODevice::ReadOnly));
    // Refusal must not repair the copy: the altered bytes are still there afterwards.
    EXPECT_EQ(tampered.readAll(), QByteArray("tampered"));
}

TEST(BuildProducts, CompletesAStoredBuildThatLacksAMember)
{
    QTemporaryDir root;
    const QUrl storage = fileLocation(root.filePath(QStringLiteral("data")), true);
    const BuiltBundle bundle(root.filePath(QStringLiteral("built")));
    // Computed without storing anything, so the test can prepare the folder that storeProducts
    // will look for.
    const QString id = BuildService::buildIdentity(bundle.applicationURL(), bundle.symbolsURL());
    const QString folder = root.filePath(QStringLiteral("data/builds/")) + id;

    // An interrupted capture left the folder without its application.
    QDir().mkpath(folder);
    // An empty folder with the right name must not pass for a stored build; the application is
    // copied into it under the same identifier.
    EXPECT_EQ(BuildService::storeProducts(bundle.applicationURL(), bundle.symbolsURL(), storage).buildID, id);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Application.app/Contents/MacOS/My")));

    // Symbols missing from a stored build are completed from the fresh build instead of failing every later build.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/Application.app.dSYM")).removeRecursively());
    // What is left, the application alone, no longer hashes to the folder's name. Unlike altered
    // content, a missing member is filled in and not refused.
    const auto completed = BuildService::storeProducts(bundle.applicationURL(), bundle.symbolsURL(), storage);
    EXPECT_EQ(completed.buildID, id);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Application.app.dSYM/Contents/Resources/DWARF/My")));
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("data/builds"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{id});
}

TEST(BuildProducts, ReadsTheBuiltProductOrRefusesIt)
{
    QTemporaryDir root;
    const BuiltBundle bundle(root.filePath(QStringLiteral("b")));
    // With no settings, the symbols are looked for beside the application, where BuiltBundle puts
    // them.
    const BuildService::BuildSettings settings;
    const auto product = BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::mac);
    EXPECT_EQ(product.bundleIdentifier, QStringLiteral("dev.example.My"));
    EXPECT_EQ(product.executableName, QStringLiteral("My"));
    EXPECT_EQ(product.executable, fileLocation(bundle.application + QStringLiteral("/Contents/MacOS/My")));
    EXPECT_EQ(product.symbols, fileLocation(bundle.symbols, true));

    // The symbols location comes from the settings when they name one.
    const BuildService::BuildSettings elsewhere{{QStringLiteral("DWARF_DSYM_FOLDER_PATH"), root.filePath(QStringLiteral("nowhere"))}};
    // The named folder does not exist, so there are no symbols, although My.app.dSYM still lies
    // beside the application: a location from the settings is not backed up by the default one.
    EXPECT_FALSE(BuildService::readBuiltProduct(bundle.location(), elsewhere, BuildService::Destination::mac).symbols);
    // A device bundle keeps its executable at the top.
    EXPECT_EQ(harnessErrorText([&] { BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::device); }),
              QStringLiteral("Build succeeded without a valid application and executable"));

    // From here on the bundle's Info.plist is overwritten again and again, so the checks that need
    // the valid one come before this.
    const QString info = bundle.application + QStringLiteral("/Contents/Info.plist");
    const QString invalid = QStringLiteral("Build succeeded without a valid application and executable");
    const QMap<QString, QString> identifier{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("dev.example.My")}};
    // The executable has to be a plain file name. ".." and "." would lead from Contents/MacOS to
    // folders that do exist, so existence alone proves nothing; "a/b" holds a separator, and
    // "Missing" is well formed but names no file.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"), QString(), QStringLiteral("Missing")}) {
        QMap<QString, QString> values = identifier;
        values.insert(QStringLiteral("CFBundleExecutable"), name);
        write(info, plist(values));
        EXPECT_EQ(harnessErrorText([&] { BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::mac); }), invalid) << name.toStdString();
    }
    // The executable is valid again here, so the empty identifier alone causes the refusal.
    write(info, plist({{QStringLiteral("CFBundleExecutable"), QStringLiteral("My")}, {QStringLiteral("CFBundleIdentifier"), QString()}}));
    EXPECT_EQ(harnessErrorText([&] { BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::mac); }), invalid);
    // This is readable as a property list, but its top level is an array and so has no keys to
    // look up.
    write(info, "<plist><array><string>x</string></array></plist>");
    EXPECT_EQ(harnessErrorText([&] { BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::mac); }), invalid);
    write(info, "not a property list");
    // For a file that cannot be parsed, only the error's type is checked, not its text.
    EXPECT_THROW(BuildService::readBuiltProduct(bundle.location(), settings, BuildService::Destination::mac), platform::UserError);
}
