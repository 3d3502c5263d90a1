#include "Platform/SystemLog.h"

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>

#include <mutex>

namespace platform {

namespace {

// Qt keeps only a pointer to the name, and categories must outlive every logger; both live for the process.
struct CategoryRegistry {
    std::mutex mutex;
    QHash<QString, QLoggingCategory *> categories;
};

CategoryRegistry &registry()
{
    static auto *r = new CategoryRegistry;
    return *r;
}

const QLoggingCategory *categoryNamed(const QString &name)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.categories.find(name);
    if (it != r.categories.end()) return it.value();
    const QByteArray utf8 = name.toUtf8();
    char *stored = qstrdup(utf8.constData());
    // The system log is the terminal here. Debug messages show only when asked for (QT_LOGGING_RULES,
    // "tavrin.workspace.debug=true"), as the platform's log keeps none unless asked: a footprint sampled
    // every 30 seconds would otherwise fill the terminal of every session.
    auto *category = new QLoggingCategory(stored, QtInfoMsg);
    r.categories.insert(name, category);
    return category;
}

QtMsgType qtType(SystemLog::Type type)
{
    switch (type) {
    case SystemLog::Type::debug: return QtDebugMsg;
    case SystemLog::Type::info: return QtInfoMsg;
    case SystemLog::Type::defaultType: return QtInfoMsg; // the ordinary type, not a warning
    case SystemLog::Type::error: return QtCriticalMsg;
    }
    return QtInfoMsg;
}

} // namespace

SystemLog::SystemLog(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem)), m_categoryName(std::move(category)), m_category(categoryNamed(m_categoryName))
{
}

bool SystemLog::isEnabled(Type type) const
{
    return m_category->isEnabled(qtType(type));
}

void SystemLog::write(Type type, const QString &text) const noexcept
{
    try {
        QMessageLogger logger(nullptr, 0, nullptr, m_category->categoryName());
        const QByteArray utf8 = text.toUtf8();
        switch (type) {
        case Type::debug: logger.debug("%s", utf8.constData()); break;
        case Type::info: logger.info("%s", utf8.constData()); break;
        case Type::defaultType: logger.info("%s", utf8.constData()); break;
        case Type::error: logger.critical("%s", utf8.constData()); break;
        }
    } catch (...) {
        // The system log reports nothing of its own failures.
    }
}

} // namespace platform
