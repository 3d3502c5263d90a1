// Measures the DSN scan of a project folder on a generated tree: 4,000 candidates of 8 KiB with a DSN in
// every tenth, 60,000 files under "Pods", "DerivedData" and ".git" (never entered), and 500 candidates
// over 512 KiB (sparse; counted, never read). Five alternating rounds of the scanner against a bare walk
// that visits the same folders and reads the same candidates whole, without decoding or searching.
// Prints one table; exits with 1 when the scan's median is over 1.3 times the bare walk's.
//
//   bench-dsn-scan [--rounds N] [--folder DIR]   (defaults 5 and a temporary folder)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Sentry/SentryDSN.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

using bench::Clock;
using bench::decimal;
using namespace orvane;

namespace {

// These and the 500 large files are all candidates by name, so a walk of the generated tree counts
// 4,500 of them against the scanner's candidate limit.
constexpr int scanCandidates = 4000;
constexpr int scanSkippedFiles = 60'000;
constexpr int scanLargeFiles = 500;

// The parent folder must already exist, as opening a file does not create it. An existing file is
// truncated first.
bool scanWrite(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Results of mkpath are not checked: a folder that could not be made shows up as the first failed
// write, which returns false and leaves the partial tree behind.
bool scanTree(const QString &root)
{
    QDir().mkpath(root);
    QByteArray filler(8192, 'x');
    // Breaks the filler into 128 lines of 63 characters each.
    for (int i = 0; i < 8192; i += 64) filler[i + 63] = '\n';
    for (int i = 0; i < scanCandidates; ++i) {
        const QString folder = root + QStringLiteral("/Sources/Module%1").arg(i / 100);
        QDir().mkpath(folder);
        QByteArray text = filler;
        if (i % 10 == 0) {
            // The key is 32 hex characters: for i = 10, "100010" repeated six times, cut to 32 and
            // with zeros turned into "a", begins "1aaa1a1aaa1a". Digits never yield an "a"
            // otherwise, so keys stay distinct.
            const QByteArray dsn = "let dsn = \"https://" + QByteArray::number(100000 + i).repeated(6).left(32).replace('0', 'a') + "@o4504.ingest." +
                                   SentryOAuthConfiguration::serviceDomain().toLatin1() + "/" +
                                   QByteArray::number(i) + "\"\n";
            // Overwrites as many bytes as it inserts, so the file stays at 8 KiB.
            text.replace(0, dsn.size(), dsn);
        }
        if (!scanWrite(folder + QStringLiteral("/File%1.swift").arg(i), text)) return false;
    }
    const QStringList skipped = {QStringLiteral("Pods"), QStringLiteral("DerivedData"), QStringLiteral(".git")};
    for (int i = 0; i < scanSkippedFiles; ++i) {
        const QString folder = root + QLatin1Char('/') + skipped[i % 3] + QStringLiteral("/Part%1").arg(i / 600);
        // Because 600 divides by 3, the first three files of each block fall in the three skipped
        // folders in turn. Files 600, 601 and 602 create Part1 under each, before anything else is
        // written there.
        if (i % 600 < 3) QDir().mkpath(folder);
        if (!scanWrite(folder + QStringLiteral("/File%1.swift").arg(i), "let x = 1\n")) return false;
    }
    const QString large = root + QStringLiteral("/Resources");
    QDir().mkpath(large);
    for (int i = 0; i < scanLargeFiles; ++i) {
        const QString path = large + QStringLiteral("/Data%1.json").arg(i);
        if (!scanWrite(path, "{}")) return false;
        // Needs the file to exist and be closed, which scanWrite ensures. Growing it to 614,400
        // bytes stores no data for the added range.
        if (::truncate(QFile::encodeName(path).constData(), 600 * 1024) != 0) return false;
    }
    return true;
}

// The same walk with nothing but reading: folders as the scanner enters them, the same candidate names
// and limits, each read whole.
qint64 bareWalk(const QString &root)
{
    static const QStringList skipped = {QStringLiteral(".git"),         QStringLiteral("DerivedData"), QStringLiteral("build"),
                                        QStringLiteral(".build"),       QStringLiteral("Pods"),        QStringLiteral("Carthage"),
                                        QStringLiteral("node_modules"), QStringLiteral(".artifacts"),  QStringLiteral("xcuserdata"),
                                        QStringLiteral(".swiftpm")};
    qint64 bytes = 0;
    int candidates = 0;
    std::vector<QString> folders{root};
    // The count passes the limit only through the break below, so this condition then ends the
    // whole walk, not just the current folder.
    while (!folders.empty() && candidates <= SentryDSNScanner::candidateLimit) {
        const QString folder = folders.back();
        folders.pop_back();
        // Hidden entries are listed because names with a leading dot are otherwise left out.
        // Subfolders are not descended into here; they go through the stack.
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QFileInfo entry = entries.nextFileInfo();
            // Tested before isDir, which follows links: a link to a parent folder could otherwise
            // send the walk round in circles.
            if (entry.isSymLink()) continue;
            if (entry.isDir()) {
                if (!skipped.contains(entry.fileName())) folders.push_back(entry.filePath());
                continue;
            }
            const QString suffix = entry.suffix();
            if (suffix != QLatin1String("swift") && suffix != QLatin1String("json")) continue;
            if (++candidates > SentryDSNScanner::candidateLimit) break;
            // Comes after the count, so an oversized file still uses up part of the candidate
            // limit.
            if (entry.size() > SentryDSNScanner::fileSizeLimit) continue;
            QFile file(entry.filePath());
            if (file.open(QIODevice::ReadOnly)) bytes += file.readAll().size();
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int rounds = 5;
    QString folder;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        // Text that is no number converts to 0 and so gives one round.
        if (arguments[i] == QLatin1String("--rounds")) rounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--folder")) folder = arguments[i + 1];
    }
    QTemporaryDir temporary;
    // The temporary folder is removed on exit, while a tree under a given folder stays.
    const QString root = (folder.isEmpty() ? temporary.path() : folder) + QStringLiteral("/Project");
    if (!scanTree(root)) {
        std::cerr << "bench-dsn-scan: cannot write the tree\n";
        return 2;
    }
    std::vector<double> scans, walks;
    qsizetype matches = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point a = Clock::now();
        matches = SentryDSNScanner::scan(root).size();
        const Clock::time_point b = Clock::now();
        const qint64 bytes = bareWalk(root);
        const Clock::time_point c = Clock::now();
        scans.push_back(bench::milliseconds(b - a));
        walks.push_back(bench::milliseconds(c - b));
        // With nothing read, the ratio would mean nothing; 2 keeps this apart from a missed goal.
        if (bytes <= 0) return 2;
    }
    const double scan = bench::percentile(scans, 0.5), walk = bench::percentile(walks, 0.5);
    const double ratio = scan / walk;
    bench::Table table;
    table.add(QStringLiteral("DSNs found"), QString::number(matches));
    table.add(QStringLiteral("scan p50 (ms)"), decimal(scan));
    table.add(QStringLiteral("bare walk p50 (ms)"), decimal(walk));
    table.add(QStringLiteral("scan / bare (goal <= 1.3)"), decimal(ratio, 2));
    table.add(QStringLiteral("rounds"), QString::number(rounds));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    // Judged on the unrounded ratio: 130 ms against 100 ms passes, 131 ms fails.
    const bool met = ratio <= 1.3;
    std::cout << (met ? "PASS" : "FAIL") << ": the scan takes " << decimal(ratio, 2).toStdString() << " times the bare walk\n";
    return met ? 0 : 1;
}
