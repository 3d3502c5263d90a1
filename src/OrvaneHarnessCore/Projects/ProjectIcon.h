#pragma once
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/Cancellation.h"

#include "Platform/CoreWork.h"
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The app icon of a project as its tile shows it: the image file, whether the image brings its own
// outline (transparent top-left corner), and the width of its opaque body as a fraction of the image.
struct ProjectIcon {
    QUrl url;
    bool shaped = false;
    double bodyWidth = 1.0;

    ProjectIcon() = default;
    ProjectIcon(QUrl url, bool shaped, double bodyWidth) : url(std::move(url)), shaped(shaped), bodyWidth(bodyWidth) {}
    // Measures the image on a thumbnail of at most 128 pixels stretched to 128 × 128. Never fails: an
    // image that cannot be read gives (imageURL, false, 1.0).
    explicit ProjectIcon(const QUrl &imageURL);

    // The icon of an application target of the container, the preferred target's first: an icon set's
    // image as it is, or an icon document compiled into the container's cache. Runs on the core pool;
    // nothing when no application target has an icon that can be shown.
    static platform::CoreWork<std::optional<ProjectIcon>> resolve(const ProjectContainer &container, const std::optional<QString> &targetID,
                                                       const Toolchain &toolchain, const QString &cacheRoot,
                                                       platform::Cancellation cancellation);
    static std::optional<ProjectIcon> resolveNow(const ProjectContainer &container, const std::optional<QString> &targetID,
                                                 const Toolchain &toolchain, const QString &cacheRoot,
                                                 const platform::Cancellation &cancellation);

    // Compiles an icon document with actool into "icons/<key>/<name>.icns" of the container's cache
    // folder, the key being a fingerprint of the document's files; an unchanged document is compiled
    // once. Only the last compiled icon of a container is kept.
    static QUrl compile(const QUrl &document, const QString &name, const ProjectContainer &container, const Toolchain &toolchain,
                        const QString &cacheRoot, const platform::Cancellation &cancellation);
    // The image an icon set's "Contents.json" offers: a "mac" entry before any other idiom, then the
    // largest pixel size, then the earliest. Nothing when no entry is usable.
    static std::optional<QUrl> bestImage(const QUrl &iconSet);

    bool operator==(const ProjectIcon &) const = default;
};

// "url", "shaped" and "bodyWidth", all required when reading.
void to_json(nlohmann::json &j, const ProjectIcon &icon);
void from_json(const nlohmann::json &j, ProjectIcon &icon);

} // namespace orvane
