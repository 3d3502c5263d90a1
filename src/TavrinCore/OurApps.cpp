/*
 * Works out which buttons a promoted app gets on a given platform, and converts platforms to and
 * from their text codes. actions() is the entry point: it leaves the App Store button to
 * appStoreKind() and builds the TestFlight and website buttons itself. Wherever a QR code is
 * shown, codeAddress() picks the address behind it and taggedURL() marks that address with this
 * app's bundle identifier. The functions keep no state and depend only on their arguments, so they
 * can be called in any order.
 */
#include "TavrinCore/OurApps.h"

#include "TavrinCore/JsonFields.h"

#include <QtCore/QStringList>

namespace tavrin {

QString toString(AppPlatform platform)
{
    switch (platform) {
    case AppPlatform::iPhone: return QStringLiteral("ios");
    case AppPlatform::iPad: return QStringLiteral("ipados");
    case AppPlatform::mac: return QStringLiteral("macos");
    case AppPlatform::appleTV: return QStringLiteral("tvos");
    case AppPlatform::vision: return QStringLiteral("visionos");
    }
    return {};
}

// Tries toString() on each entry of allAppPlatforms, so the codes are spelled in one place. A
// platform missing from that array could be written but not read back. The match is exact: "iOS"
// gives nothing.
std::optional<AppPlatform> appPlatformFromString(const QString &text)
{
    for (AppPlatform platform : allAppPlatforms) {
        if (toString(platform) == text) return platform;
    }
    return std::nullopt;
}

QString displayName(AppPlatform platform)
{
    switch (platform) {
    case AppPlatform::iPhone: return QStringLiteral("iPhone");
    case AppPlatform::iPad: return QStringLiteral("iPad");
    case AppPlatform::mac: return QStringLiteral("Mac");
    case AppPlatform::appleTV: return QStringLiteral("Apple TV");
    case AppPlatform::vision: return QStringLiteral("Apple Vision Pro");
    }
    return {};
}

void to_json(nlohmann::json &j, AppPlatform platform)
{
    j = toString(platform);
}

void from_json(const nlohmann::json &j, AppPlatform &platform)
{
    const auto value = appPlatformFromString(j.get<QString>());
    // The dereference below relies on this call not returning; `platform` keeps its old value when
    // the text is unknown.
    if (!value) jsonfields::failUnknownValue(j, "AppPlatform");
    platform = *value;
}

namespace OurApps {

namespace {
// Accepts "id123" (5 characters, so 3 digits) but neither "id" alone nor "idea". The range check
// admits ASCII digits only, where QChar::isDigit() would also accept digits of other scripts.
bool isProductIDComponent(const QString &component)
{
    if (!component.startsWith(QLatin1String("id"))) return false;
    const qsizetype digitCount = component.size() - 2;
    if (digitCount < 1 || digitCount > 20) return false;
    for (qsizetype i = 2; i < component.size(); ++i) {
        if (component[i] < QLatin1Char('0') || component[i] > QLatin1Char('9')) return false;
    }
    return true;
}

// The address the QR code shows: the click-through address tagged with this app, else the plain one.
QUrl codeAddress(const PromotedApp &app, OurAppDestination destination, const QUrl &plain, const std::optional<QString> &thisBundleID)
{
    // Only the click-through address is tagged; the plain one is returned as it is.
    if (const auto click = app.clickURL(destination)) return taggedURL(*click, thisBundleID);
    return plain;
}

std::optional<OurAppAction::Kind> appStoreKind(const PromotedApp &app, AppPlatform platform, const QUrl &store,
                                               const std::optional<QString> &thisBundleID)
{
    // iPhone and iPad have separate codes, so an app listing only "ios" counts as unsupported on
    // iPad.
    const bool supported = app.platforms.contains(toString(platform));
    const auto code = [&] { return codeAddress(app, OurAppDestination::appStore, store, thisBundleID); };
    if (!supported) {
        // An Apple TV can still show a code for an app it cannot run; elsewhere an unsupported app
        // gets no App Store button.
        if (platform == AppPlatform::appleTV) return OurAppAction::QRCode{code(), store};
        return std::nullopt;
    }
    switch (platform) {
    case AppPlatform::iPhone:
    case AppPlatform::iPad:
        if (const auto productID = appStoreProductID(store)) return OurAppAction::StoreSheet{*productID, store};
        return OurAppAction::Open{store, std::nullopt};
    case AppPlatform::mac: {
        const QUrl macStore = macAppStoreURL(store);
        // macAppStoreURL() hands back its argument when it cannot convert it. Equal addresses
        // therefore mean there is no second address to fall back to.
        return OurAppAction::Open{macStore, macStore == store ? std::nullopt : std::optional<QUrl>(store)};
    }
    case AppPlatform::appleTV:
        if (const auto productID = appStoreProductID(store)) return OurAppAction::OpenOrShowCode{tvAppStoreURL(*productID), code(), store};
        return OurAppAction::QRCode{code(), store};
    case AppPlatform::vision:
        return OurAppAction::Open{store, std::nullopt};
    }
    return std::nullopt;
}
} // namespace

QList<OurAppAction> actions(const PromotedApp &app, AppPlatform platform, const std::optional<QString> &thisBundleID)
{
    QList<OurAppAction> result;
    if (app.appStoreURL) {
        if (auto kind = appStoreKind(app, platform, *app.appStoreURL, thisBundleID))
            result.append(OurAppAction{OurAppDestination::appStore, std::move(*kind)});
    }
    // Unlike the App Store button, these two do not depend on app.platforms.
    for (OurAppDestination destination : {OurAppDestination::testFlight, OurAppDestination::website}) {
        const auto address = app.url(destination);
        if (!address) continue;
        if (platform == AppPlatform::appleTV)
            result.append(OurAppAction{destination, OurAppAction::QRCode{codeAddress(app, destination, *address, thisBundleID), *address}});
        else
            result.append(OurAppAction{destination, OurAppAction::Open{*address, std::nullopt}});
    }
    return result;
}

std::optional<QString> appStoreProductID(const QUrl &url)
{
    // Skipping empty parts lets a path with a trailing slash work. "/us/app/id7/id123456/" is
    // searched from the end and gives "123456".
    const QStringList components = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto it = components.crbegin(); it != components.crend(); ++it) {
        if (isProductIDComponent(*it)) return it->mid(2);
    }
    return std::nullopt;
}

QUrl macAppStoreURL(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("https")) return url;
    QUrl macStore = url;
    macStore.setScheme(QStringLiteral("macappstore"));
    return macStore.isValid() ? macStore : url;
}

QUrl tvAppStoreURL(const QString &productID)
{
    // The ID is inserted unchecked; appStoreKind() passes only what appStoreProductID() found,
    // which is 1 to 20 digits.
    return QUrl(QStringLiteral("com.apple.TVAppStore://%1/app/id%2").arg(tvAppStoreHost.toString(), productID));
}

QUrl taggedURL(const QUrl &url, const std::optional<QString> &from)
{
    if (!from || from->isEmpty() || !url.isValid()) return url;
    QStringList items;
    // The encoded form keeps a "%26" inside a value from being split as if it were a separator.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        // Items keep their own encoding; only their names are decoded to find "from".
        for (const QString &item : query.split(QLatin1Char('&'))) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            if (QUrl::fromPercentEncoding(name.toUtf8()) != QLatin1String("from")) items.append(item);
        }
    }
    // With "com.example.app", the query "a=1&from=x&b=2" becomes "a=1&b=2&from=com.example.app".
    // Encoding the identifier keeps "&" or "=" in it from changing the query's structure.
    items.append(QStringLiteral("from=") + QString::fromLatin1(QUrl::toPercentEncoding(*from)));
    QUrl tagged = url;
    // Strict mode rejects a malformed query instead of repairing it, which leaves `tagged`
    // invalid, and the untagged address is returned.
    tagged.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return tagged.isValid() ? tagged : url;
}

} // namespace OurApps

} // namespace tavrin
