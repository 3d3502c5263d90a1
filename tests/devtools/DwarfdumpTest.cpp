/*
 * Compiles small samples with chosen linker build ids and checks what the dwarfdump tool prints
 * for them, or how it fails. The fixture's compile helper puts each binary in a temporary folder,
 * and its run helper passes paths to the tool and returns the output as text. One test compares
 * that output whole; the other turns failed runs into error text and compares that.
 */
#include "DevTools.h"
#include "DeviceTestSupport.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QSysInfo>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::compileC;
using testing_support::DeveloperFolder;

namespace {

class Dwarfdump : public ::testing::Test {
protected:
    QString dwarfdump(const QStringList &paths)
    {
        const ToolInvocation call{QStringList{QStringLiteral("dwarfdump"), QStringLiteral("--uuid")} + paths, folder.path(), developer.environment(), 30, true};
        return QString::fromUtf8(SystemCoreToolRunner().run(call, platform::Cancellation(), nullptr));
    }

    // The output is dropped: only the error text that the run leaves behind is returned.
    QString failure(const QStringList &paths)
    {
        return testing_support::harnessErrorText([&] { dwarfdump(paths); });
    }

    // The sample compiled with the given linker build-id option.
    QString compiled(const QString &name, const QString &buildId)
    {
        const QString path = folder.filePath(name);
        const QString failed = compileC(testing_support::sampleSource(), path, {QStringLiteral("-Wl,--build-id=") + buildId});
        // An ASSERT needs a void function, so a failed compile is recorded here and the test goes
        // on with the path.
        EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
        return path;
    }

    // Qt and the tool name the two architectures alike: "x86_64", "arm64".
    static QString architecture() { return QSysInfo::buildCpuArchitecture(); }

    DeveloperFolder developer;
    // GoogleTest builds a new fixture for each test, so file names need to differ only within one
    // test. The folder is removed with the fixture.
    QTemporaryDir folder;
};

TEST_F(Dwarfdump, PrintsTheFirstSixteenBytesOfTheBuildIdForFilesAndDsymFolders)
{
    const QString exact = compiled(QStringLiteral("Exact"), QStringLiteral("0x0123456789abcdef0123456789abcdef"));
    // A longer id (here 20 bytes, like the default SHA-1 one) is cut to its first 16 bytes.
    const QString longer = compiled(QStringLiteral("Longer"), QStringLiteral("0xfedcba98765432100123456789abcdef00112233"));
    const QString dwarf = folder.filePath(QStringLiteral("Exact.dSYM/Contents/Resources/DWARF"));
    // QFile::copy creates no parent folders, so the bundle's path must exist first.
    QDir().mkpath(dwarf);
    ASSERT_TRUE(QFile::copy(exact, dwarf + QStringLiteral("/Exact")));

    const QString arch = architecture();
    // Lines come in argument order, and the dSYM folder is reported by the file inside it. The
    // 20-byte id loses its last four bytes, 00112233. The multi-argument arg() replaces all
    // markers in one pass, so a path containing "%1" stays intact.
    EXPECT_EQ(dwarfdump({exact, longer, folder.filePath(QStringLiteral("Exact.dSYM"))}),
              QStringLiteral("UUID: 01234567-89AB-CDEF-0123-456789ABCDEF (%1) %2\n"
                             "UUID: FEDCBA98-7654-3210-0123-456789ABCDEF (%1) %3\n"
                             "UUID: 01234567-89AB-CDEF-0123-456789ABCDEF (%1) %4\n")
                  .arg(arch, exact, longer, dwarf + QStringLiteral("/Exact")));
}

TEST_F(Dwarfdump, FailsForAFileWithoutElfOrBuildId)
{
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just words, no object file here\n");
    // Closing flushes the buffered text, so the tool finds it on disk.
    file.close();
    // This links normally but carries no id, which separates a missing id from an unreadable
    // format.
    const QString bare = compiled(QStringLiteral("Bare"), QStringLiteral("none"));
    const QString missing = folder.filePath(QStringLiteral("Missing"));
    const QString emptyDsym = folder.filePath(QStringLiteral("Empty.dSYM"));
    QDir().mkpath(emptyDsym);

    struct Case {
        QString path;
        QString error;
    };
    const std::vector<Case> cases = {
        {text, text + QStringLiteral(": The file was not recognized as a valid object file")},
        {bare, bare + QStringLiteral(": The file has no build id")},
        {missing, missing + QStringLiteral(": No such file or directory")},
        {emptyDsym, emptyDsym + QStringLiteral(": No debug information files in the folder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // One path per run keeps each error on its own; the comparison includes the exit status
        // and the final line feed.
        EXPECT_EQ(failure({c.path}), QStringLiteral("dwarfdump exited with status 1: error: ") + c.error + QLatin1Char('\n'));
    }
}

} // namespace
