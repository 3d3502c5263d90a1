#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace tavrin {

// Where a promoted app's button leads.
enum class OurAppDestination { appStore, testFlight, website };

inline constexpr std::array<OurAppDestination, 3> allOurAppDestinations{OurAppDestination::appStore, OurAppDestination::testFlight,
                                                                        OurAppDestination::website};

// "appstore", "testflight", "website"
QString toString(OurAppDestination destination);
std::optional<OurAppDestination> ourAppDestinationFromString(const QString &text);
// "App Store", "TestFlight", "Website"
QString title(OurAppDestination destination);

void to_json(nlohmann::json &j, OurAppDestination destination);
void from_json(const nlohmann::json &j, OurAppDestination &destination);

// One of the maker's other apps as the service lists it. Its identity is `id`; equality compares every field.
struct PromotedApp {
    QString id;
    QString project;
    QString name;
    QString shortDescription;
    QStringList platforms;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> headerURL;
    std::optional<QUrl> appStoreURL;
    std::optional<QUrl> testflightURL;
    std::optional<QUrl> websiteURL;
    std::optional<QString> bundleID;
    std::optional<QUrl> appStoreClickURL;
    std::optional<QUrl> testflightClickURL;
    std::optional<QUrl> websiteClickURL;

    std::optional<QUrl> url(OurAppDestination destination) const;
    std::optional<QUrl> clickURL(OurAppDestination destination) const;
    // The App Store address, else TestFlight's, else the website's.
    std::optional<QUrl> primaryURL() const;
    // False for an absent or empty bundle identifier; otherwise an exact comparison with `bundleID`.
    bool matches(const std::optional<QString> &bundleID) const;
    // The display name of each platform code, in order; unknown codes stand as they are.
    QStringList platformDisplayNames() const;

    bool operator==(const PromotedApp &) const = default;
};

// Optional fields are written only when present; missing or null keys read as absent.
void to_json(nlohmann::json &j, const PromotedApp &app);
void from_json(const nlohmann::json &j, PromotedApp &app);

} // namespace tavrin
