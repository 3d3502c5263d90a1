#pragma once
#include <QtCore/QObject>
#include <QtCore/QProcessEnvironment>
#include <QtDBus/QDBusConnection>

#include <optional>

class QDBusVariant;
class QDBusPendingCallWatcher;

namespace orvane {

// The desktop's colour scheme, contrast and motion preferences. Qt has no interface for them, so they
// come from the environment (ORVANE_APPEARANCE light/dark, ORVANE_INCREASED_CONTRAST and
// ORVANE_REDUCE_MOTION 0/1) and otherwise from the desktop portal's settings on the session bus, read
// asynchronously and followed as they change. No bus, no portal or no preference: light, standard
// contrast, motion on.
class Appearance : public QObject {
    Q_OBJECT
public:
    struct Values {
        bool dark = false;
        bool increasedContrast = false;
        bool reduceMotion = false;
        bool operator==(const Values &) const = default;
    };

    // Environment first, then the portal on the bus (which may be disconnected).
    Appearance(const QProcessEnvironment &environment, const QDBusConnection &bus, QObject *parent = nullptr);
    // A fixed appearance that changes only through set(): tests and the gallery.
    explicit Appearance(Values values, QObject *parent = nullptr);
    ~Appearance() override;

    bool dark() const { return m_values.dark; }
    bool increasedContrast() const { return m_values.increasedContrast; }
    bool reduceMotion() const { return m_values.reduceMotion; }
    Values values() const { return m_values; }

    // Replaces the values; emits changed() when they differ.
    void set(Values values);

    // The appearance every themed widget follows: the one set, else one made once from the process
    // environment and the session bus.
    static Appearance &current();
    // Makes `appearance` the current one (nullptr: back to the process's own). Widgets follow the
    // appearance that was current when they were made.
    static void setCurrent(Appearance *appearance);

    static constexpr auto portalService = "org.freedesktop.portal.Desktop";
    static constexpr auto portalPath = "/org/freedesktop/portal/desktop";
    static constexpr auto portalInterface = "org.freedesktop.portal.Settings";
    static constexpr auto appearanceNamespace = "org.freedesktop.appearance";

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void portalSettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);

private:
    enum class Setting { colorScheme, contrast, reducedMotion };
    void readFromPortal(Setting setting, bool readOne);
    void portalAnswered(Setting setting, bool readOne, QDBusPendingCallWatcher *watcher);
    void applyPortal(Setting setting, unsigned value);

    Values m_values;
    std::optional<bool> m_darkOverride, m_contrastOverride, m_motionOverride;
    std::optional<QDBusConnection> m_bus;
};

} // namespace orvane
