// The account stand-in's device bindings kept in a state folder: they outlive the stand-in, and are
// kept only where no other user can reach them.
#include "AccountSupport.h"
#include "TavrinAccount/DeviceProofTransport.h"
#include "TavrinCore/TavrinToken.h"

#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using orvane::services::AccountStandIn;

namespace {

// A native sign-in for `device` proven with `key`: the status the stand-in answers.
int signIn(const AccountStandIn &standIn, const std::shared_ptr<const tavrin::SigningKey> &key, const QString &device)
{
    const tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                                      testing_support::accountIdentity(),
                                      std::make_shared<const tavrin::DeviceProofTransport>(std::make_shared<const tavrin::URLSessionTransport>(), key),
                                      [] { return true; });
    const QString nonce = tavrin::TavrinToken::random();
    nlohmann::ordered_json body;
    body["identityToken"] = standIn.issueIdentityToken(QStringLiteral("apple-user-1"), nonce, QDateTime::currentDateTime().addSecs(3600)).toStdString();
    body["nonce"] = nonce.toStdString();
    body["sessionToken"] = tavrin::TavrinToken::random().toStdString();
    body["deviceID"] = device.toStdString();
    body["name"] = "Test";
    return testing_support::waitFor(client.exchange(QStringLiteral("account/sign-in"), {}, "POST", std::nullopt, body)).status;
}

} // namespace

TEST(AccountStandInDevices, ADeviceStaysBoundToTheKeyThatProvedItWhenTheStandInStartsAgain)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString path = temporary.filePath(QStringLiteral("state/device-keys.json"));
    const auto owner = std::make_shared<const tavrin::SigningKey>();
    const auto other = std::make_shared<const tavrin::SigningKey>();
    {
        AccountStandIn standIn;
        standIn.setDevicesProven(true);
        standIn.keepDevicesIn(path);
        EXPECT_EQ(signIn(standIn, owner, QStringLiteral("device-1")), 200);
    }
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(temporary.filePath(QStringLiteral("state"))).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    AccountStandIn again;
    again.setDevicesProven(true);
    again.keepDevicesIn(path);
    EXPECT_EQ(again.deviceKey(QStringLiteral("device-1")), owner->publicKey());
    EXPECT_EQ(again.boundDevices(), QStringList{QStringLiteral("device-1")});
    // The first to come after the start is refused under another key; the owner's key still signs in.
    EXPECT_EQ(signIn(again, other, QStringLiteral("device-1")), 403);
    EXPECT_EQ(signIn(again, owner, QStringLiteral("device-1")), 200);
    // A device bound now is kept beside the first.
    EXPECT_EQ(signIn(again, other, QStringLiteral("device-2")), 200);
    AccountStandIn third;
    third.keepDevicesIn(path);
    EXPECT_EQ(third.deviceKey(QStringLiteral("device-1")), owner->publicKey());
    EXPECT_EQ(third.deviceKey(QStringLiteral("device-2")), other->publicKey());
}

// A folder others may enter, or a file the stand-in cannot read, is refused before anything is answered
// from it: a binding written or dropped there by someone else would hand them a device.
TEST(AccountStandInDevices, TheBindingsAreKeptOnlyInAFolderOfThisUsersOwnAndReadWhole)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString open = temporary.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    AccountStandIn standIn;
    EXPECT_THROW(standIn.keepDevicesIn(open + QStringLiteral("/device-keys.json")), std::runtime_error);

    const QString garbled = temporary.filePath(QStringLiteral("garbled"));
    ASSERT_TRUE(QDir().mkpath(garbled));
    ASSERT_EQ(::chmod(QFile::encodeName(garbled).constData(), 0700), 0);
    QFile file(garbled + QStringLiteral("/device-keys.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"devices\": [");
    file.close();
    EXPECT_THROW(standIn.keepDevicesIn(file.fileName()), std::runtime_error);
    EXPECT_TRUE(standIn.boundDevices().isEmpty());
}
