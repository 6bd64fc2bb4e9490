#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// One prepared statement, finalized when it goes out of scope on every path. Values are always
// bound, never spliced into the text; texts and blobs are copied by SQLite at once.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the text did not prepare; the connection's error says why.
    bool ok() const noexcept { return stmt_ != nullptr; }
    sqlite3_stmt* get() const noexcept { return stmt_; }

    void reset() noexcept {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    int step() noexcept { return sqlite3_step(stmt_); }

    void bind(int index, std::string_view text) noexcept {
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bind(int index, const char* text) noexcept { bind(index, std::string_view(text)); }
    void bind(int index, const std::string& text) noexcept { bind(index, std::string_view(text)); }
    void bindBlob(int index, std::string_view bytes) noexcept {
        sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) noexcept { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, double value) noexcept { sqlite3_bind_double(stmt_, index, value); }
    void bindNull(int index) noexcept { sqlite3_bind_null(stmt_, index); }
    template <class T>
    void bind(int index, const std::optional<T>& value) noexcept {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }

    // Column readers of the current row; a NULL text reads as empty text.
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        if (!bytes) return {};
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::optional<std::string> optionalText(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return text(column);
    }
    // Valid until the next step, reset or finalize.
    std::string_view blob(int column) const noexcept {
        const void* bytes = sqlite3_column_blob(stmt_, column);
        if (!bytes) return {};
        return {static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
    }
    std::int64_t int64(int column) const noexcept { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const noexcept { return sqlite3_column_double(stmt_, column); }
    bool isNull(int column) const noexcept { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace orvane
