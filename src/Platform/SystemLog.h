#pragma once
#include <QtCore/QString>

class QLoggingCategory;

namespace platform {

// The system log: one Qt logging category per full category name. The four types keep their order of
// severity as four distinct Qt message types, so each can be filtered on its own (QT_LOGGING_RULES).
class SystemLog {
public:
    enum class Type { debug, info, defaultType, error };

    SystemLog(QString subsystem, QString category);

    const QString &subsystem() const { return m_subsystem; }
    const QString &category() const { return m_categoryName; }
    bool isEnabled(Type type) const;
    // Writes the text as one public string; never throws.
    void write(Type type, const QString &text) const noexcept;

private:
    QString m_subsystem;
    QString m_categoryName;
    const QLoggingCategory *m_category;
};

} // namespace platform
