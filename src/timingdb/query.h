#pragma once

// The one query object of a connection: runs one statement at a time, reads
// its columns as text and closes it, which ends the statement's read
// transaction so that the timing software is never held up between reads.
//
// The statement is driven through SQLite's own interface on the connection
// that SQLiteCpp opened: the result pass reads a dozen values per row, and
// SQLite::Column (a shared pointer copy and range checks per value) and text
// conversions would cost nearly as much as the statement itself.

#include "race/records.h"

#include <SQLiteCpp/Database.h>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace timingdb::detail {

// A column value: NULL, or its text (an integer as its decimal digits, the
// number itself in `number`). The text stays valid until the query advances or
// closes.
struct Field {
    bool null = true;
    std::string_view text;
    bool integer = false;
    std::int64_t number = 0;
};

// Raised inside an operation when reading the rows of a statement that did run
// fails (a failed step, a value that must be an integer and is not).
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Query {
public:
    explicit Query(SQLite::Database& db);
    ~Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Prepares `sql`, binds `params` as text in order and steps to the first
    // row. False when the statement cannot run (the query is then closed and
    // Error() says why).
    bool Open(const std::string& sql, std::initializer_list<std::string_view> params = {});
    // SQLite's words for the last statement that could not run.
    const std::string& Error() const { return error_; }
    bool Eof() const { return eof_; }
    // Steps to the next row; throws ReadFailure (with SQLite's words) when
    // stepping fails.
    void Next();
    // Index of a result column by its name; throws ReadFailure for a name the
    // result does not have.
    int Column(std::string_view name) const;
    Field Get(int column) {
        Field field = GetNumber(column);
        return field.integer ? IntegerText(column, field.number) : field;
    }
    // As Get, but an integer comes without its text (`text` is empty): for
    // values that are mostly used as numbers.
    Field GetNumber(int column) {
        if (eof_ || column < 0 || column >= columnCount_) {
            throw ReadFailure("no such value");
        }
        // One look-up of the value, then its type and content from the value itself.
        sqlite3_value* value = sqlite3_column_value(statement_.get(), column);
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return {false, {}, true, sqlite3_value_int64(value)};
        default:
            return ValueText(value);
        }
    }
    void Close() noexcept;

private:
    // Integers are formatted here, which spares SQLite converting (and
    // storing) their text.
    Field IntegerText(int column, sqlite3_int64 number);
    Field ValueText(sqlite3_value* value) const {
        if (utf8_) {
            // The bytes as stored: asking for text would copy every string of
            // the row into a buffer of its own only to add a terminator.
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
            return {false, size == 0 ? std::string_view() : std::string_view(bytes, size)};
        }
        return ConvertedText(value);
    }
    static Field ConvertedText(sqlite3_value* value);

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };

    sqlite3* db_;
    // Text is stored as UTF-8, so its bytes can be read as they are.
    bool utf8_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    int columnCount_ = 0;
    bool eof_ = true;
    std::string error_;
    // Text of the integer columns of the current row, one buffer per column.
    std::vector<std::array<char, 24>> numbers_;
};

// Closes the query when an operation returns, on every path.
class QueryScope {
public:
    explicit QueryScope(Query& query) : query_(query) {}
    ~QueryScope() { query_.Close(); }
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    Query& query_;
};

// The value of a column of the current row as a record holds it: absent for
// NULL, else its text made valid UTF-8.
race::Value ValueAt(Query& query, int column);

} // namespace timingdb::detail
