#pragma once
#include <QtCore/QString>

#include <optional>

namespace orvane {

// Read access to the platform's per-user preferences of an application domain.
class PreferenceReading {
public:
    virtual ~PreferenceReading() = default;
    // The value of `key` in `domain` when it exists and is text; absent for any other value or none.
    virtual std::optional<QString> string(const QString &domain, const QString &key) const = 0;
};

// The user defaults: they keep this application's own domain only, so another application's values
// (Xcode's among them) read as absent.
class SystemPreferenceReader final : public PreferenceReading {
public:
    std::optional<QString> string(const QString &domain, const QString &key) const override;
};

} // namespace orvane
