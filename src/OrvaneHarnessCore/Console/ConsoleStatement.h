#pragma once
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace orvane {

class ConsoleSQLite;

// One bound parameter: text (UTF-8), a 64-bit integer, or NULL.
struct SQLValue {
    std::variant<std::string, std::int64_t, std::nullptr_t> value;

    static SQLValue text(std::string utf8) { return {std::move(utf8)}; }
    static SQLValue text(const char *utf8) { return {std::string(utf8)}; }
    static SQLValue text(const QString &text) { return {text.toStdString()}; }
    static SQLValue integer(std::int64_t number) { return {number}; }
    static SQLValue null() { return {nullptr}; }
    // Text, or NULL when absent.
    static SQLValue optionalText(const std::optional<QString> &text) { return text ? SQLValue::text(*text) : null(); }
};

// One prepared statement with its parameters bound. Releasing it finalises it.
class ConsoleStatement {
public:
    // Prepares `sql` and binds `bindings` to parameters 1, 2, … in order. Throws HarnessError
    // "Console index query: <message>" or one of the binding errors.
    ConsoleStatement(ConsoleSQLite &database, const std::string &sql, std::vector<SQLValue> bindings = {});
    ~ConsoleStatement();
    ConsoleStatement(const ConsoleStatement &) = delete;
    ConsoleStatement &operator=(const ConsoleStatement &) = delete;

    // True when a row is available, false once none remain. Throws the operation's cancellation
    // error, or HarnessError "Console index query failed: <message>".
    bool step();
    // Steps until no rows remain (statements that only write).
    void run();
    // Runs the same statement again, within the same operation, with new values.
    void rebind(std::vector<SQLValue> bindings);
    // For statements run once per record: makes the statement ready to run again and binds parameter
    // `index` (from 1) without copying; the text must stay alive until the statement has run.
    void reset();
    void bindUnowned(int index, std::string_view utf8);
    void bindInteger(int index, std::int64_t number);

    std::int64_t integer(int column) const;
    // UTF-8 with invalid sequences replaced by U+FFFD; NULL reads as absent.
    std::optional<QString> text(int column) const;
    // The stored bytes; NULL reads as absent.
    std::optional<std::string> utf8(int column) const;
    bool isNull(int column) const;

private:
    void bind(const std::vector<SQLValue> &bindings);

    ConsoleSQLite &m_database;
    sqlite3_stmt *m_handle = nullptr;
    bool m_finished = false;
};

} // namespace orvane
