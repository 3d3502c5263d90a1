/*
 * Runs one SQLite statement from preparation to finalisation. The constructor prepares and binds,
 * step() moves to the next row, and the column readers look at the row step() last reached. To run
 * a statement again, either rebind() replaces all values at once, or reset() is followed by the
 * single-parameter binders. m_finished records that the rows have run out and is cleared by both
 * ways of restarting.
 */
#include "OrvaneHarnessCore/Console/ConsoleStatement.h"

#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"
#include "Platform/HarnessError.h"

#include <sqlite3.h>

namespace orvane {

using platform::HarnessError;

ConsoleStatement::ConsoleStatement(ConsoleSQLite &database, const std::string &sql, std::vector<SQLValue> bindings)
    : m_database(database)
{
    sqlite3_stmt *handle = nullptr;
    const int result = sqlite3_prepare_v2(database.handle(), sql.c_str(), -1, &handle, nullptr);
    // SQL that holds only blanks or a comment prepares with SQLITE_OK but yields no statement, so
    // the handle is tested as well as the code.
    if (result != SQLITE_OK || !handle) {
        sqlite3_finalize(handle);
        throw ConsoleSQLiteError(QStringLiteral("Console index query: ") + QString::fromUtf8(sqlite3_errmsg(database.handle())),
                                 sqlite3_extended_errcode(database.handle()));
    }
    m_handle = handle;
    // The destructor does not run for an object whose constructor throws, so a failed binding has
    // to finalise the handle here.
    try {
        bind(bindings);
    } catch (...) {
        sqlite3_finalize(m_handle);
        throw;
    }
}

ConsoleStatement::~ConsoleStatement()
{
    sqlite3_finalize(m_handle);
}

void ConsoleStatement::bind(const std::vector<SQLValue> &bindings)
{
    // SQLite reads an unbound parameter as NULL without complaint, so a list that is too short
    // would otherwise pass unnoticed.
    if (sqlite3_bind_parameter_count(m_handle) != int(bindings.size()))
        throw HarnessError(QStringLiteral("Console index binding count mismatch"));
    for (size_t i = 0; i < bindings.size(); ++i) {
        const int index = int(i) + 1;
        int result = SQLITE_OK;
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the vector of values is
        // gone before the statement is stepped.
        if (const auto *text = std::get_if<std::string>(&bindings[i].value)) {
            // data() is never null, so an empty string binds as empty text rather than NULL.
            result = sqlite3_bind_text64(m_handle, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            if (result != SQLITE_OK && text->empty()) throw HarnessError(QStringLiteral("Console index text binding failed"));
        } else if (const auto *number = std::get_if<std::int64_t>(&bindings[i].value)) {
            result = sqlite3_bind_int64(m_handle, index, *number);
        } else {
            result = sqlite3_bind_null(m_handle, index);
        }
        if (result != SQLITE_OK) throw HarnessError(QStringLiteral("Console index binding failed"));
    }
}

bool ConsoleStatement::step()
{
    // Stepping SQLite again after SQLITE_DONE would start the statement over, and a write would be
    // repeated.
    if (m_finished) return false;
    m_database.checkCancellation();
    const int result = sqlite3_step(m_handle);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) {
        m_finished = true;
        return false;
    }
    throw ConsoleSQLiteError(QStringLiteral("Console index query failed: ") + QString::fromUtf8(sqlite3_errmsg(m_database.handle())),
                             result);
}

void ConsoleStatement::run()
{
    while (step()) {
    }
}

void ConsoleStatement::rebind(std::vector<SQLValue> bindings)
{
    // The reset has to come first, as SQLite refuses to bind to a statement that is still part way
    // through its rows. Its result only repeats the error of the last step, which step() has
    // already thrown.
    sqlite3_reset(m_handle);
    m_finished = false;
    bind(bindings);
}

void ConsoleStatement::reset()
{
    // Bound values survive a reset: a parameter that is not bound again keeps its last value, or
    // its last pointer if it came from bindUnowned().
    sqlite3_reset(m_handle);
    m_finished = false;
}

void ConsoleStatement::bindUnowned(int index, std::string_view utf8)
{
    // data() of an empty view may be null, which would bind NULL: empty text is bound from a literal.
    const char *bytes = utf8.empty() ? "" : utf8.data();
    if (sqlite3_bind_text64(m_handle, index, bytes, utf8.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        throw HarnessError(QStringLiteral("Console index binding failed"));
}

void ConsoleStatement::bindInteger(int index, std::int64_t number)
{
    if (sqlite3_bind_int64(m_handle, index, number) != SQLITE_OK) throw HarnessError(QStringLiteral("Console index binding failed"));
}

std::int64_t ConsoleStatement::integer(int column) const
{
    return sqlite3_column_int64(m_handle, column);
}

bool ConsoleStatement::isNull(int column) const
{
    return sqlite3_column_type(m_handle, column) == SQLITE_NULL;
}

std::optional<QString> ConsoleStatement::text(int column) const
{
    if (isNull(column)) return std::nullopt;
    // The text is fetched before its length, since fetching may convert the value to UTF-8 and the
    // length must be that of the converted bytes.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_handle, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_handle, column));
}

std::optional<std::string> ConsoleStatement::utf8(int column) const
{
    if (isNull(column)) return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_handle, column));
    // Passing the length keeps text after an embedded NUL.
    return std::string(bytes ? bytes : "", size_t(sqlite3_column_bytes(m_handle, column)));
}

} // namespace orvane
