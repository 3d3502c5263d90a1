/*
 * Overloads that GoogleTest finds through the argument's type when an assertion fails, so Qt
 * values print as text, not as raw bytes or element lists.
 */
#pragma once
// Readable failure messages for Qt values in the tests.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <ostream>

inline void PrintTo(const QString &value, std::ostream *out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList &value, std::ostream *out) { *out << '[' << value.join(", ").toStdString() << ']'; }
// Hex keeps unprintable bytes visible: "A\n" prints as 0x410a.
inline void PrintTo(const QByteArray &value, std::ostream *out) { *out << "0x" << value.toHex().toStdString(); }
inline void PrintTo(const QUrl &value, std::ostream *out) { *out << '<' << value.toString(QUrl::FullyEncoded).toStdString() << '>'; }
inline void PrintTo(const QDateTime &value, std::ostream *out) { *out << value.toString(Qt::ISODateWithMs).toStdString(); }
