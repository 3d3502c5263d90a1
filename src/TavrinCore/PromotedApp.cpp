/*
 * Converts promoted apps and their button destinations to and from JSON, and answers what callers
 * ask of an app: its address for a destination, its best single address, whether it is a given
 * bundle, and how its platforms are called. url() and clickURL() take the same destination, so a
 * caller can look up the plain address and its click-through partner side by side. Reading fills a
 * fresh record and hands it over only once every field has been read.
 */
#include "TavrinCore/PromotedApp.h"

#include "TavrinCore/JsonFields.h"

namespace tavrin {

using namespace jsonfields;

QString toString(OurAppDestination destination)
{
    switch (destination) {
    case OurAppDestination::appStore: return QStringLiteral("appstore");
    case OurAppDestination::testFlight: return QStringLiteral("testflight");
    case OurAppDestination::website: return QStringLiteral("website");
    }
    return {};
}

// Compares against toString() for each entry of allOurAppDestinations, so a new destination has to
// be added there as well as to the switches. Case matters: "AppStore" gives nothing.
std::optional<OurAppDestination> ourAppDestinationFromString(const QString &text)
{
    for (OurAppDestination destination : allOurAppDestinations) {
        if (toString(destination) == text) return destination;
    }
    return std::nullopt;
}

QString title(OurAppDestination destination)
{
    switch (destination) {
    case OurAppDestination::appStore: return QStringLiteral("App Store");
    case OurAppDestination::testFlight: return QStringLiteral("TestFlight");
    case OurAppDestination::website: return QStringLiteral("Website");
    }
    return {};
}

void to_json(nlohmann::json &j, OurAppDestination destination)
{
    j = toString(destination);
}

void from_json(const nlohmann::json &j, OurAppDestination &destination)
{
    const auto value = ourAppDestinationFromString(j.get<QString>());
    // Must not return, since the next line dereferences `value`. The caller's `destination` is
    // untouched on failure.
    if (!value) failUnknownValue(j, "OurAppDestination");
    destination = *value;
}

// An empty result means that the app has no such address, and OurApps::actions() then leaves that
// button out.
std::optional<QUrl> PromotedApp::url(OurAppDestination destination) const
{
    switch (destination) {
    case OurAppDestination::appStore: return appStoreURL;
    case OurAppDestination::testFlight: return testflightURL;
    case OurAppDestination::website: return websiteURL;
    }
    return std::nullopt;
}

// Kept apart from url() because the two are used differently: OurApps puts the click-through
// address behind QR codes, while its Open actions carry the plain address or one derived from it.
// Either may be present without the other.
std::optional<QUrl> PromotedApp::clickURL(OurAppDestination destination) const
{
    switch (destination) {
    case OurAppDestination::appStore: return appStoreClickURL;
    case OurAppDestination::testFlight: return testflightClickURL;
    case OurAppDestination::website: return websiteClickURL;
    }
    return std::nullopt;
}

// Click-through addresses are not considered. The result is empty when all three plain addresses
// are absent.
std::optional<QUrl> PromotedApp::primaryURL() const
{
    if (appStoreURL) return appStoreURL;
    if (testflightURL) return testflightURL;
    return websiteURL;
}

// The parameter has another name than in the header because `bundleID` would hide the field of
// that name. An app without a bundle identifier matches nothing, and the comparison is
// case-sensitive.
bool PromotedApp::matches(const std::optional<QString> &otherBundleID) const
{
    if (!otherBundleID || otherBundleID->isEmpty() || !bundleID) return false;
    return *bundleID == *otherBundleID;
}

QStringList PromotedApp::platformDisplayNames() const
{
    // Holds one code more than AppPlatform has: "watchos" can appear in an app's list although the
    // list is never shown on a watch. The other five names repeat displayName(AppPlatform) and
    // have to be changed together with it.
    static const std::pair<QLatin1String, QLatin1String> names[] = {
        {QLatin1String("ios"), QLatin1String("iPhone")},
        {QLatin1String("ipados"), QLatin1String("iPad")},
        {QLatin1String("macos"), QLatin1String("Mac")},
        {QLatin1String("tvos"), QLatin1String("Apple TV")},
        {QLatin1String("visionos"), QLatin1String("Apple Vision Pro")},
        {QLatin1String("watchos"), QLatin1String("Apple Watch")},
    };
    QStringList displayNames;
    displayNames.reserve(platforms.size());
    for (const QString &code : platforms) {
        // Starting from the code itself is what lets an unknown one through: "ios", "abc" becomes
        // "iPhone", "abc". The result has one entry for each code, duplicates included.
        QString displayName = code;
        for (const auto &[known, name] : names) {
            if (code == known) displayName = name;
        }
        displayNames.append(displayName);
    }
    return displayNames;
}

void to_json(nlohmann::json &j, const PromotedApp &app)
{
    // Discards whatever `j` held before, so no stale optional key survives. The five keys that
    // follow are written even when their values are empty.
    j = nlohmann::json::object();
    j["id"] = app.id;
    j["project"] = app.project;
    j["name"] = app.name;
    j["shortDescription"] = app.shortDescription;
    j["platforms"] = app.platforms;
    putOptional(j, "iconURL", app.iconURL);
    putOptional(j, "headerURL", app.headerURL);
    putOptional(j, "appStoreURL", app.appStoreURL);
    putOptional(j, "testflightURL", app.testflightURL);
    putOptional(j, "websiteURL", app.websiteURL);
    putOptional(j, "bundleID", app.bundleID);
    putOptional(j, "appStoreClickURL", app.appStoreClickURL);
    putOptional(j, "testflightClickURL", app.testflightClickURL);
    putOptional(j, "websiteClickURL", app.websiteClickURL);
}

void from_json(const nlohmann::json &j, PromotedApp &app)
{
    // If a required key makes the reading throw, `app` keeps its previous contents. On success the
    // whole record is replaced, so an optional key that is absent clears the old value rather than
    // keeping it.
    PromotedApp read;
    read.id = requiredText(j, "id");
    read.project = requiredText(j, "project");
    read.name = requiredText(j, "name");
    read.shortDescription = requiredText(j, "shortDescription");
    read.platforms = requiredTextList(j, "platforms");
    read.iconURL = optionalURL(j, "iconURL");
    read.headerURL = optionalURL(j, "headerURL");
    read.appStoreURL = optionalURL(j, "appStoreURL");
    read.testflightURL = optionalURL(j, "testflightURL");
    read.websiteURL = optionalURL(j, "websiteURL");
    read.bundleID = optionalText(j, "bundleID");
    read.appStoreClickURL = optionalURL(j, "appStoreClickURL");
    read.testflightClickURL = optionalURL(j, "testflightClickURL");
    read.websiteClickURL = optionalURL(j, "websiteClickURL");
    app = std::move(read);
}

} // namespace tavrin
