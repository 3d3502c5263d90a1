#pragma once
#include "TavrinCore/PromotedApp.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <variant>

namespace tavrin {

// The platform the list of promoted apps is shown on; its raw text is a code of PromotedApp::platforms.
enum class AppPlatform { iPhone, iPad, mac, appleTV, vision };

inline constexpr std::array<AppPlatform, 5> allAppPlatforms{AppPlatform::iPhone, AppPlatform::iPad, AppPlatform::mac, AppPlatform::appleTV,
                                                            AppPlatform::vision};

// "ios", "ipados", "macos", "tvos", "visionos"
QString toString(AppPlatform platform);
std::optional<AppPlatform> appPlatformFromString(const QString &text);
// "iPhone", "iPad", "Mac", "Apple TV", "Apple Vision Pro"
QString displayName(AppPlatform platform);

void to_json(nlohmann::json &j, AppPlatform platform);
void from_json(const nlohmann::json &j, AppPlatform &platform);

// One button of a promoted app's row.
struct OurAppAction {
    // Show the product in the platform's store sheet; `fallback` is its store page.
    struct StoreSheet {
        QString productID;
        QUrl fallback;
        bool operator==(const StoreSheet &) const = default;
    };
    // Open `url`; `fallback` is a second address of the same page.
    struct Open {
        QUrl url;
        std::optional<QUrl> fallback;
        bool operator==(const Open &) const = default;
    };
    // Open the store `link` on the device, or show `code` as a QR code for the page `url`.
    struct OpenOrShowCode {
        QUrl link;
        QUrl code;
        QUrl url;
        bool operator==(const OpenOrShowCode &) const = default;
    };
    // Show `code` as a QR code for the page `url`.
    struct QRCode {
        QUrl code;
        QUrl url;
        bool operator==(const QRCode &) const = default;
    };
    using Kind = std::variant<StoreSheet, Open, OpenOrShowCode, QRCode>;

    OurAppDestination destination = OurAppDestination::appStore;
    Kind kind;

    OurAppDestination id() const { return destination; }
    QString title() const { return tavrin::title(destination); }

    bool operator==(const OurAppAction &) const = default;
};

namespace OurApps {

// The App Store, TestFlight and website buttons of an app on the given platform, in that order.
QList<OurAppAction> actions(const PromotedApp &app, AppPlatform platform, const std::optional<QString> &thisBundleID);

// The digits of the last path component "id" + 1 to 20 digits, searching from the end.
std::optional<QString> appStoreProductID(const QUrl &url);
// An https address with the scheme "macappstore"; any other address unchanged.
QUrl macAppStoreURL(const QUrl &url);
// The TV App Store link for a product.
QUrl tvAppStoreURL(const QString &productID);
// The address with its "from" query items replaced by one carrying this application's bundle identifier.
QUrl taggedURL(const QUrl &url, const std::optional<QString> &from);

// The TV App Store's host.
inline constexpr QStringView tvAppStoreHost = u"apps.apple.com";

} // namespace OurApps

} // namespace tavrin
