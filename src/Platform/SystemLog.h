#pragma once
#include <QtCore/QString>

class QLoggingCategory;

namespace platform {

// The system log: one Qt logging category per full category name. Debug, info and error are Qt's
// debug, info and critical messages; default, the ordinary type of a notice, is written as info, so
// it never shows as a warning. Debug messages are written only where the logging rules ask for them.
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
