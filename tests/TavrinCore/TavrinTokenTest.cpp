/*
 * Checks base64url coding and the token helpers used with it: random tokens and bytes, SHA-256 as
 * hex and as base64url, and the test for a well-formed token. The table-driven tests name the
 * failing row through SCOPED_TRACE. The token tests decode through dataFromBase64URL, so a change
 * to the decoder can fail them as well as its own tests. No test relies on state left by another.
 */
#include "QtPrinters.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Each row is checked in both directions. For example, 0xFB is 11111011 in binary: the first six
// bits give 62, which is '-', and the last two, filled up with zeros to 110000, give 48, which is
// 'w'.
TEST(Base64URLTest, Encoding)
{
    struct Case {
        QByteArray bytes;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {QByteArray(), ""},
        {QByteArray("abc"), "YWJj"},
        {QByteArray("\xFB", 1), "-w"},
        {QByteArray("\xFF\xFF", 2), "__8"},
        {QByteArray("\xFB\xEF\xBE", 3), "----"},
        {QByteArray("\xFF\xFF\xFF", 3), "____"},
        {QByteArray("a"), "YQ"},
        {QByteArray("ab"), "YWI"},
        {QByteArray("hello world"), "aGVsbG8gd29ybGQ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(base64URLEncoded(c.bytes), QString(c.expected));
        EXPECT_EQ(dataFromBase64URL(c.expected), c.bytes);
    }
}

// A refused text gives nullopt, while the empty text decodes to an empty byte array. The optional
// keeps these two results apart.
TEST(Base64URLTest, Decoding)
{
    struct Case {
        const char *text;
        std::optional<QByteArray> expected;
    };
    const std::vector<Case> cases = {
        {"", QByteArray()},
        {"YWJj", QByteArray("abc")},
        {"-w", QByteArray("\xFB", 1)},
        {"+w", QByteArray("\xFB", 1)},           // standard alphabet is accepted too
        {"+w==", QByteArray("\xFB", 1)},         // with correct padding
        {"YQ=", QByteArray("a")},                // partial padding is completed
        {"__8", QByteArray("\xFF\xFF", 2)},
        {"//8=", QByteArray("\xFF\xFF", 2)},
        {"YWJjZ", std::nullopt},                 // a remainder of 1 never decodes
        {"abcde", std::nullopt},
        {"Y", std::nullopt},
        {"YQ===", std::nullopt},                 // too much padding
        {"Y===", std::nullopt},
        {"====", std::nullopt},
        {"YQ==YWJj", std::nullopt},              // padding before the end
        {"Y=Jj", std::nullopt},
        {"YW Jj", std::nullopt},                 // blanks
        {"YWJj\n", std::nullopt},                // line breaks
        {"YW.j", std::nullopt},                  // outside the alphabet
        {"YW*j", std::nullopt},
        {"YWJé", std::nullopt},                  // non-ASCII
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // fromUtf8 makes é a single character, so "YWJé" is four characters long and cannot be
        // refused for its length, only for its content.
        EXPECT_EQ(dataFromBase64URL(QString::fromUtf8(c.text)), c.expected);
    }
}

// Lengths 0 to 69 cover every remainder modulo 3, and so each of the three ways in which the last
// group can end.
TEST(Base64URLTest, RoundTripsEveryLength)
{
    QByteArray bytes;
    for (int length = 0; length < 70; ++length) {
        SCOPED_TRACE(length);
        const QString text = base64URLEncoded(bytes);
        EXPECT_FALSE(text.contains('=') || text.contains('+') || text.contains('/'));
        EXPECT_EQ(dataFromBase64URL(text), bytes);
        // Appending after the checks means that each pass sees exactly `length` bytes. The value
        // wraps at 256, so length 7 gives 270 and stores 14; as 37 is odd, no byte value repeats
        // within the 70 passes.
        bytes.append(static_cast<char>(length * 37 + 11));
    }
}

TEST(TavrinTokenTest, RandomTokensAreFreshWellFormed43Characters)
{
    // 32 random bytes are 256 bits; at six bits a character that takes 43 characters once the
    // padding is left out.
    const QRegularExpression shape("^[A-Za-z0-9_-]{43}$");
    const QString first = TavrinToken::random();
    const QString second = TavrinToken::random();
    for (const QString &token : {first, second}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_TRUE(shape.match(token).hasMatch());
        EXPECT_TRUE(TavrinToken::isWellFormed(token));
        // A token that does not decode counts as 0 bytes here, so the check fails without reading
        // an empty optional.
        EXPECT_EQ(dataFromBase64URL(token).value_or(QByteArray()).size(), 32);
    }
    EXPECT_NE(first, second);
}

// A count of 0 must give an empty array. The two draws of 32 bytes could be equal only with a
// chance of 1 in 2^256.
TEST(TavrinTokenTest, RandomDataHasTheRequestedLength)
{
    for (qsizetype count : {0, 1, 16, 32, 1000}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(TavrinToken::randomData(count).size(), count);
    }
    EXPECT_NE(TavrinToken::randomData(32), TavrinToken::randomData(32));
}

// The digest is taken over the UTF-8 form of the text, which the non-ASCII row makes visible. Hex
// spells the 32 bytes as 64 lowercase digits, base64url as 43 characters.
TEST(TavrinTokenTest, Sha256Forms)
{
    struct Case {
        const char *text;
        const char *hex; // known digest, or null to compare with the hash function alone
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"é – a longer text with non-ASCII", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
        const QString hex = TavrinToken::sha256Hex(text);
        // Without this guard a null hex would be compared as an empty string and fail the row.
        if (c.hex) {
            EXPECT_EQ(hex, QString(c.hex));
        }
        EXPECT_EQ(hex, QString::fromLatin1(digest.toHex()));
        EXPECT_EQ(hex.size(), 64);
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(hex).hasMatch());
        // Handing over the UTF-8 bytes must give the same result as handing over the text.
        EXPECT_EQ(TavrinToken::sha256Hex(text.toUtf8()), hex);

        const QString base64 = TavrinToken::sha256Base64URL(text);
        EXPECT_EQ(base64.size(), 43);
        EXPECT_EQ(dataFromBase64URL(base64), digest);
    }
}

// Accepted are 32 to 128 characters from the base64url alphabet. The rows of 40 letters plus one
// more character are 41 long, well inside that range, so only the last character can cause the
// refusal.
TEST(TavrinTokenTest, WellFormedness)
{
    struct Case {
        const char *name;
        QString token;
        bool wellFormed;
    };
    const std::vector<Case> cases = {
        {"31 characters", QString(31, 'a'), false},
        {"32 characters", QString(32, 'a'), true},
        {"43 mixed", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z", true},
        {"128 characters", QString(128, 'Z'), true},
        {"129 characters", QString(129, 'Z'), false},
        {"empty", "", false},
        {"point", QString(40, 'a') + ".", false},
        {"equals sign", QString(40, 'a') + "=", false},
        {"plus sign", QString(40, 'a') + "+", false},
        {"slash", QString(40, 'a') + "/", false},
        {"blank", QString(40, 'a') + " ", false},
        {"non-ASCII", QString(40, 'a') + QString::fromUtf8("é"), false},
        // 30 ASCII bytes and one two-byte character: 32 bytes, but not all allowed.
        {"non-ASCII at the lower bound", QString(30, 'a') + QString::fromUtf8("é"), false},
        // 127 ASCII bytes and one two-byte character: too long in bytes.
        {"long in bytes", QString(127, 'a') + QString::fromUtf8("é"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TavrinToken::isWellFormed(c.token), c.wellFormed);
    }
}

} // namespace
