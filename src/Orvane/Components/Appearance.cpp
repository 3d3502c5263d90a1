/*
 * Dark scheme, contrast and reduced motion each come from an environment override or, without one,
 * from the desktop's settings portal over D-Bus. The constructor subscribes to changes and then
 * asks for each open setting; answers and later changes meet in applyPortal, which passes them to
 * set(), and that signals only a real difference. Nothing here waits for the portal, so an object
 * starts with its overrides or false and is corrected when answers arrive.
 */
#include "Orvane/Components/Appearance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

namespace orvane {

namespace {

// Three outcomes: "1" is true, "0" is false, and anything else, including an unset variable or
// "true", is no override and leaves the choice to the portal.
std::optional<bool> flagFromEnvironment(const QProcessEnvironment &environment, const QString &name)
{
    const QString text = environment.value(name).trimmed();
    if (text == QLatin1String("1")) return true;
    if (text == QLatin1String("0")) return false;
    return std::nullopt;
}

std::optional<bool> schemeFromEnvironment(const QProcessEnvironment &environment)
{
    const QString text = environment.value(QStringLiteral("ORVANE_APPEARANCE")).trimmed().toLower();
    if (text == QLatin1String("dark")) return true;
    if (text == QLatin1String("light")) return false;
    return std::nullopt;
}

// The portal's answer, unwrapped: ReadOne gives one variant, the older Read one more level.
std::optional<unsigned> portalNumber(QVariant value)
{
    // Each pass removes one layer. An answer of a variant holding a variant holding 1 takes two
    // passes and leaves the loop on the third. The limit of four bounds the work on nested input;
    // a value still wrapped after that falls to the default case and gives none.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
            continue;
        }
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
            // The argument is still marshalled here, and only a variant can be read out of it as
            // one; an array or a structure is refused.
            if (argument.currentType() != QDBusArgument::VariantType) return std::nullopt;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
            continue;
        }
        break;
    }
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // A negative number is no valid setting and would turn into a large unsigned one, so it
        // counts as no answer.
        if (!ok || number < 0) return std::nullopt;
        return unsigned(number);
    }
    default:
        return std::nullopt;
    }
}

// The instance chosen with setCurrent. It is not owned, and the pointer clears itself when that
// object is destroyed, after which current() falls back to the process's own.
QPointer<Appearance> &currentAppearance()
{
    static QPointer<Appearance> appearance;
    return appearance;
}

QPointer<Appearance> &processAppearance()
{
    static QPointer<Appearance> appearance;
    return appearance;
}

} // namespace

Appearance::Appearance(const QProcessEnvironment &environment, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    m_darkOverride = schemeFromEnvironment(environment);
    m_contrastOverride = flagFromEnvironment(environment, QStringLiteral("ORVANE_INCREASED_CONTRAST"));
    m_motionOverride = flagFromEnvironment(environment, QStringLiteral("ORVANE_REDUCE_MOTION"));
    m_values.dark = m_darkOverride.value_or(false);
    m_values.increasedContrast = m_contrastOverride.value_or(false);
    m_values.reduceMotion = m_motionOverride.value_or(false);

    // Without a session bus the overrides and the false defaults stand for good.
    if (!m_bus->isConnected()) return;
    if (m_darkOverride && m_contrastOverride && m_motionOverride) return;
    qDBusRegisterMetaType<QDBusVariant>();
    // Subscribed before the first reads, so a change made in between is not missed. The slot is
    // looked up by its text at run time: renaming it or changing its parameters still compiles but
    // ends the updates.
    m_bus->connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                  QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    if (!m_darkOverride) readFromPortal(Setting::colorScheme, true);
    if (!m_contrastOverride) readFromPortal(Setting::contrast, true);
    if (!m_motionOverride) readFromPortal(Setting::reducedMotion, true);
}

// Fixed values: no bus and no overrides are set up, so only set() changes them.
Appearance::Appearance(Values values, QObject *parent) : QObject(parent), m_values(values)
{
}

Appearance::~Appearance() = default;

void Appearance::set(Values values)
{
    if (values == m_values) return;
    m_values = values;
    Q_EMIT changed();
}

Appearance &Appearance::current()
{
    if (Appearance *appearance = currentAppearance()) return *appearance;
    QPointer<Appearance> &own = processAppearance();
    if (!own) {
        // Built on first use and owned by the application object, which should therefore exist by
        // then.
        own = new Appearance(QProcessEnvironment::systemEnvironment(), QDBusConnection::sessionBus(),
                             QCoreApplication::instance());
    }
    return *own;
}

void Appearance::setCurrent(Appearance *appearance)
{
    currentAppearance() = appearance;
}

namespace {

// Takes Setting as a number, so its enumerators' values have to agree with these cases. The same
// three keys are matched in portalSettingChanged.
QString settingKey(int setting)
{
    switch (setting) {
    case 0: return QStringLiteral("color-scheme");
    case 1: return QStringLiteral("contrast");
    default: return QStringLiteral("reduced-motion");
    }
}

} // namespace

void Appearance::readFromPortal(Setting setting, bool readOne)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                                       QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalInterface),
                                                       readOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << QString::fromLatin1(appearanceNamespace) << settingKey(int(setting));
    // The call returns at once. As a child of this object the watcher goes away with it, so a late
    // answer finds no one to call.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, setting, readOne, watcher] { portalAnswered(setting, readOne, watcher); });
}

void Appearance::portalAnswered(Setting setting, bool readOne, QDBusPendingCallWatcher *watcher)
{
    // Deleted later because this runs inside the watcher's own signal; its reply is still read
    // below.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Portals before ReadOne know only Read; anything else means no preference.
        if (readOne) readFromPortal(setting, false);
        return;
    }
    if (const auto number = portalNumber(reply.arguments().constFirst())) applyPortal(setting, *number);
}

void Appearance::portalSettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value)
{
    // The signal covers every namespace of the portal, and another one may use the same key names.
    if (settingNamespace != QLatin1String(appearanceNamespace)) return;
    std::optional<Setting> setting;
    if (key == QLatin1String("color-scheme")) setting = Setting::colorScheme;
    else if (key == QLatin1String("contrast")) setting = Setting::contrast;
    else if (key == QLatin1String("reduced-motion")) setting = Setting::reducedMotion;
    if (!setting) return;
    if (const auto number = portalNumber(QVariant::fromValue(value))) applyPortal(*setting, *number);
}

void Appearance::applyPortal(Setting setting, unsigned value)
{
    // Works on a copy, so set() can compare it with the current values and stay silent when the
    // portal repeats itself.
    Values values = m_values;
    switch (setting) {
    case Setting::colorScheme:
        // Checked here as well as before the first read, because SettingChanged also arrives for
        // overridden settings while another one is being followed.
        if (m_darkOverride) return;
        values.dark = value == 1; // 1 prefers dark; 0 (no preference) and 2 read as light
        break;
    case Setting::contrast:
        if (m_contrastOverride) return;
        values.increasedContrast = value == 1;
        break;
    case Setting::reducedMotion:
        if (m_motionOverride) return;
        values.reduceMotion = value == 1;
        break;
    }
    set(values);
}

} // namespace orvane
