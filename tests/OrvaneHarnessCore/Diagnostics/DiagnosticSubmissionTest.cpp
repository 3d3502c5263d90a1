/*
 * Checks the log window values, the text and e-mail address made from a submission's form fields,
 * and the zip archive that carries the log. The text rules are checked as tables of inputs and
 * expected results. The archive is checked twice: at fixed byte offsets, where u16At and u32At
 * decode the fields, and through libzip in readBack, which has to open the same bytes and return
 * the same names and contents. The last tests pin the checksum to known values and the refusal of
 * input that does not fit the archive's 16-bit fields.
 */
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWindow.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticSubmission.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTextBoundaryFinder>

#include <zip.h>

namespace submission = orvane::DiagnosticSubmission;
using orvane::DiagnosticLogWindow;

namespace {

// Decodes four little-endian bytes, starting from the highest, so each shift makes room for the
// next lower one: 28 00 00 00 gives 40. The cast to quint8 stops a byte of 0x80 or more from being
// sign-extended into the bits above it. The caller has to make sure that offset + 3 is inside the
// array.
quint32 u32At(const QByteArray &bytes, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// Low byte first, as in u32At: 21 00 gives 33.
quint16 u16At(const QByteArray &bytes, qsizetype offset)
{
    return quint16(quint8(bytes.at(offset)) | (quint8(bytes.at(offset + 1)) << 8));
}

// The archive's entries as libzip reads them back: name and content.
std::vector<std::pair<QString, QByteArray>> readBack(const QByteArray &archive)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from archive, which therefore
    // has to stay alive until zip_close.
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    EXPECT_NE(source, nullptr);
    // ZIP_CHECKCONS makes the open fail when local headers and central directory disagree, so a
    // sloppy archive is not quietly tolerated.
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
    std::vector<std::pair<QString, QByteArray>> entries;
    // A successful open hands the source to the zip handle, and zip_close releases it. After a
    // failed open it still belongs to this function. The empty result then fails the size
    // assertion in the calling test.
    if (!zip) {
        zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(file, content.data(), stat.size), zip_int64_t(stat.size));
        zip_fclose(file);
        // stat.name points into memory of the zip handle, so the name is copied before zip_close.
        entries.emplace_back(QString::fromUtf8(stat.name), content);
    }
    zip_close(zip);
    return entries;
}

} // namespace

TEST(DiagnosticLogWindow, RawValuesTitlesAndDurations)
{
    struct Case {
        DiagnosticLogWindow window;
        const char *raw;
        const char *title;
        double seconds;
    };
    const Case cases[] = {
        {DiagnosticLogWindow::last15Minutes, "last15Minutes", "Last 15 minutes", 900},
        {DiagnosticLogWindow::last30Minutes, "last30Minutes", "Last 30 minutes", 1'800},
        {DiagnosticLogWindow::last1Hour, "last1Hour", "Last 1 hour", 3'600},
        {DiagnosticLogWindow::last4Hours, "last4Hours", "Last 4 hours", 14'400},
        {DiagnosticLogWindow::last24Hours, "last24Hours", "Last 24 hours", 86'400},
    };
    // An assertion that ends the test, because the loop below uses the same index for both
    // sequences.
    ASSERT_EQ(std::size(cases), orvane::allDiagnosticLogWindows.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // Pins the order of the list as well as its members.
        EXPECT_EQ(orvane::allDiagnosticLogWindows[i], c.window);
        EXPECT_EQ(orvane::toString(c.window), QString::fromLatin1(c.raw));
        EXPECT_EQ(orvane::diagnosticLogWindowFromString(QString::fromLatin1(c.raw)), c.window);
        EXPECT_EQ(orvane::title(c.window), QString::fromLatin1(c.title));
        EXPECT_EQ(orvane::duration(c.window), c.seconds);
    }
    // The lookup is case-sensitive: a capital L is enough to get no window.
    EXPECT_EQ(orvane::diagnosticLogWindowFromString(QStringLiteral("Last15Minutes")), std::nullopt);
    EXPECT_EQ(orvane::diagnosticLogWindowFromString(QString()), std::nullopt);
}

TEST(DiagnosticSubmission, DescriptionTable)
{
    const QString local = QString(64, QLatin1Char('a'));
    // 64 + 1 + 186 + 4 characters make 255. Dropping the first one leaves 254, the longest address
    // that the table expects to be accepted.
    const QString longEmail = local + QLatin1Char('@') + QString(186, QLatin1Char('b')) + QStringLiteral(".com"); // 255
    const QString longestEmail = longEmail.mid(1);                                                                 // 254
    ASSERT_EQ(longEmail.size(), 255);
    struct Case {
        QString name, email, details;
        QString text;
        // The address when it is sent in its own field. It is empty both when none was given and
        // when the given one is malformed and goes into the text instead.
        std::optional<QString> sentEmail;
    };
    // Fields are trimmed first, so blanks count as empty. A name keeps its colon even without
    // details. A well-formed address leaves the text alone, while a malformed one is appended:
    // "Ann", "ann.example.com" and "Hi" give "Ann: Hi (Email: ann.example.com)". A last label of
    // one letter is refused, and one of two letters passes.
    const Case cases[] = {
        {QString(), QString(), QString(), QString(), std::nullopt},
        {QStringLiteral("  \n"), QStringLiteral(" \t"), QStringLiteral("\n"), QString(), std::nullopt},
        {QStringLiteral("Ann"), QString(), QString(), QStringLiteral("Ann:"), std::nullopt},
        {QStringLiteral(" Ann "), QStringLiteral("  ann@example.com \n"), QStringLiteral(" It crashed. "),
         QStringLiteral("Ann: It crashed."), QStringLiteral("ann@example.com")},
        {QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QString(), QStringLiteral("Ann:"), QStringLiteral("ann@example.com")},
        {QString(), QStringLiteral("ann@example.com"), QString(), QString(), QStringLiteral("ann@example.com")},
        {QStringLiteral("Ann"), QStringLiteral("ann.example.com"), QStringLiteral("Hi"),
         QStringLiteral("Ann: Hi (Email: ann.example.com)"), std::nullopt},
        {QString(), QStringLiteral("ann@example"), QStringLiteral("Hi"), QStringLiteral("Hi (Email: ann@example)"), std::nullopt},
        {QString(), QStringLiteral("ann @example.com"), QString(), QStringLiteral("(Email: ann @example.com)"), std::nullopt},
        {QString(), QStringLiteral("ann@example.c"), QString(), QStringLiteral("(Email: ann@example.c)"), std::nullopt},
        {QString(), QStringLiteral("ann@a.b.cd"), QString(), QString(), QStringLiteral("ann@a.b.cd")},
        {QString(), longestEmail, QString(), QString(), longestEmail},
        {QString(), longEmail, QString(), QStringLiteral("(Email: ") + longEmail + QLatin1Char(')'), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = submission::description(c.name, c.email, c.details);
        EXPECT_EQ(result.text, c.text) << c.name.toStdString() << " / " << c.email.toStdString();
        EXPECT_EQ(result.email, c.sentEmail) << c.email.toStdString();
    }
}

TEST(DiagnosticSubmission, DescriptionIsCutToTheLimitAtCharacterBoundaries)
{
    // The limit counts UTF-16 code units, the unit of QString::size(). Exactly 4,000 pass uncut.
    EXPECT_EQ(submission::limited(QString(5'000, QLatin1Char('a'))), QString(4'000, QLatin1Char('a')));
    EXPECT_EQ(submission::limited(QString(4'000, QLatin1Char('a'))).size(), 4'000);

    // A character of two code units straddling the limit is left out whole.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    // 3,999 + 2 is 4,001 units. A plain cut at 4,000 would leave half a surrogate pair.
    const QString straddling = QString(3'999, QLatin1Char('a')) + pair;
    EXPECT_EQ(submission::limited(straddling), QString(3'999, QLatin1Char('a')));

    // So is a cluster of a letter and combining marks.
    const QString cluster = QStringLiteral("e\u0301\u0302");
    // 3,998 + 3 is 4,001 units. A cut at 4,000 would keep the letter and lose its second mark, so
    // the cut moves back to 3,998.
    const QString clustered = QString(3'998, QLatin1Char('a')) + cluster;
    EXPECT_EQ(submission::limited(clustered), QString(3'998, QLatin1Char('a')));

    // The join comes first: long details push out the e-mail part, then their own end.
    const auto pushed = submission::description(QStringLiteral("Ann"), QStringLiteral("no-address"), QString(3'990, QLatin1Char('x')));
    // "Ann: " takes 5 units and the details 3,990, which leaves 5 for the e-mail part: a space and
    // "(Ema".
    EXPECT_EQ(pushed.text, QStringLiteral("Ann: ") + QString(3'990, QLatin1Char('x')) + QStringLiteral(" (Ema"));
    const auto cut = submission::description(QStringLiteral("Ann"), QString(), QString(4'100, QLatin1Char('x')));
    EXPECT_EQ(cut.text, QStringLiteral("Ann: ") + QString(3'995, QLatin1Char('x')));
}

TEST(DiagnosticSubmission, EmptyArchiveLayout)
{
    const QByteArray archive = submission::archive(QByteArray());
    // 30 + 10 for the local header and name, 46 + 10 for the directory entry and name, 22 for the
    // end record. The offsets below rely on this size, so a mismatch ends the test.
    ASSERT_EQ(archive.size(), 118);
    EXPECT_EQ(archive.left(4), QByteArray::fromHex("504b0304"));
    EXPECT_EQ(u16At(archive, 4), 20);  // version needed
    EXPECT_EQ(u16At(archive, 6), 0);   // flags
    EXPECT_EQ(u16At(archive, 8), 0);   // stored
    EXPECT_EQ(u16At(archive, 10), 0);  // time
    // Year 0 from 1980, month 1 shifted by 5 bits, day 1: 32 + 1. With a fixed date, equal logs
    // can give equal archives.
    EXPECT_EQ(u16At(archive, 12), 33); // 1980-01-01
    EXPECT_EQ(u32At(archive, 14), 0u); // CRC-32 of nothing
    EXPECT_EQ(u32At(archive, 18), 0u);
    EXPECT_EQ(u32At(archive, 22), 0u);
    EXPECT_EQ(u16At(archive, 26), 10);
    EXPECT_EQ(u16At(archive, 28), 0);
    EXPECT_EQ(archive.mid(30, 10), QByteArray("Orvane.log"));
    // Central directory at 40.
    EXPECT_EQ(archive.mid(40, 4), QByteArray::fromHex("504b0102"));
    EXPECT_EQ(u16At(archive, 44), 20);
    EXPECT_EQ(u16At(archive, 46), 20);
    EXPECT_EQ(u16At(archive, 54), 33);
    EXPECT_EQ(u16At(archive, 68), 10);
    EXPECT_EQ(u32At(archive, 82), 0u); // local header offset
    EXPECT_EQ(archive.mid(86, 10), QByteArray("Orvane.log"));
    // End record: one entry, directory of 56 bytes at 40, no comment.
    EXPECT_EQ(archive.mid(96, 4), QByteArray::fromHex("504b0506"));
    EXPECT_EQ(u16At(archive, 104), 1);
    EXPECT_EQ(u16At(archive, 106), 1);
    // 46 + 10 bytes of directory, which starts after the 30 + 10 bytes of the local entry.
    EXPECT_EQ(u32At(archive, 108), 56u);
    EXPECT_EQ(u32At(archive, 112), 40u);
    EXPECT_EQ(u16At(archive, 116), 0);
}

TEST(DiagnosticSubmission, ArchivesReadBackByteIdentical)
{
    QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
    // Fills the buffer with varying bytes, so shifted or repeated blocks would show up in the
    // comparison.
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 7919) >> 3);
    for (const QByteArray &log : {QByteArray(), QByteArray("x"), large}) {
        const QByteArray archive = submission::archive(log);
        // Content is stored uncompressed, so the overhead stays at 118 bytes whatever the log's
        // size.
        EXPECT_EQ(archive.size(), log.size() + 118);
        EXPECT_EQ(u32At(archive, 14), submission::crc32(log));
        // The offset field lies 16 bytes into the 22-byte end record, hence 6 from the end. For
        // "x" the archive has 119 bytes, and the field at 113 holds 41.
        EXPECT_EQ(u32At(archive, archive.size() - 6), quint32(40 + log.size())); // directory offset
        const auto entries = readBack(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].first, QStringLiteral("Orvane.log"));
        // Compared as a bool, so a mismatch reports the size instead of printing up to 3 MiB.
        EXPECT_TRUE(entries[0].second == log) << "content of " << log.size() << " bytes differs";
    }
}

TEST(DiagnosticSubmission, SeveralEntriesKeepTheirOrderAndOffsets)
{
    // The first entry takes 30 + 5 + 5 bytes, so the second local header starts at 40. A directory
    // that gave both entries offset 0 would not read back.
    const QByteArray archive = submission::zipArchive({{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.txt"), "beta"}});
    const auto entries = readBack(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::pair(QStringLiteral("a.txt"), QByteArray("alpha")));
    EXPECT_EQ(entries[1], std::pair(QStringLiteral("b.txt"), QByteArray("beta")));
}

TEST(DiagnosticSubmission, CrcOfKnownInputs)
{
    EXPECT_EQ(submission::crc32(QByteArray()), 0u);
    // The usual check value of CRC-32, which tells it apart from variants with another polynomial
    // or bit order.
    EXPECT_EQ(submission::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(submission::crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(DiagnosticSubmission, InputPastTheFieldWidthsIsRefused)
{
    // Name length and entry count are 16-bit fields. 65,535 is the largest name length that fits.
    // One more would wrap to 0 and give a corrupt archive, so an exception is expected.
    EXPECT_THROW(submission::zipArchive({{QString(65'536, QLatin1Char('n')), QByteArray()}}), platform::HarnessError);
    EXPECT_NO_THROW(submission::zipArchive({{QString(65'535, QLatin1Char('n')), QByteArray()}}));
    // One entry more than the count field can hold, with empty contents to keep the input small.
    std::vector<std::pair<QString, QByteArray>> many(65'536, {QStringLiteral("e"), QByteArray()});
    EXPECT_THROW(submission::zipArchive(many), platform::HarnessError);
}
