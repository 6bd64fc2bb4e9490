#pragma once

#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/SqliteStatement.h"
#include "platform/crypto/Sha.h"

namespace orvane {

// The SHA-256 of a stored row: every value with its type and length, so that a changed digit, a
// value of another type or a shifted boundary gives another digest. A save feeds the values it
// binds; a check feeds what it reads back, column by column.
class RowDigest {
public:
    void text(std::string_view value) {
        tag('t', value.size());
        hash_.update(value.data(), value.size());
    }
    void integer(std::int64_t value) { tag('i', static_cast<std::uint64_t>(value)); }
    void real(double value) { tag('r', std::bit_cast<std::uint64_t>(value)); }
    void null() { tag('n', 0); }
    void optionalText(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void optionalInteger(const std::optional<std::int64_t>& value) { value ? integer(*value) : null(); }

    // Column `index` of the current row, by the type SQLite stored.
    void column(const SqliteStatement& row, int index) {
        switch (sqlite3_column_type(row.get(), index)) {
            case SQLITE_INTEGER: integer(row.int64(index)); break;
            case SQLITE_FLOAT: real(row.real(index)); break;
            case SQLITE_TEXT: text(row.text(index)); break;
            case SQLITE_NULL: null(); break;
            default: {
                const std::string_view bytes = row.blob(index);
                tag('b', bytes.size());
                hash_.update(bytes.data(), bytes.size());
            }
        }
    }
    void columns(const SqliteStatement& row, int first, int count) {
        for (int i = first; i < first + count; ++i) column(row, i);
    }

    std::string finishHex() { return hash_.finishHex(); }

private:
    void tag(char type, std::uint64_t word) {
        unsigned char bytes[9];
        bytes[0] = static_cast<unsigned char>(type);
        for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<unsigned char>(word >> (8 * i));
        hash_.update(bytes, sizeof bytes);
    }

    Sha256 hash_;
};

// Binds a row's values column by column and feeds each one to the row's digest, so that what a save
// stores and what it hashes cannot drift apart.
class DigestedRow {
public:
    explicit DigestedRow(SqliteStatement& row) : row_(row) { row_.reset(); }

    void text(std::string_view value) {
        row_.bind(next_++, value);
        digest_.text(value);
    }
    void integer(std::int64_t value) {
        row_.bind(next_++, value);
        digest_.integer(value);
    }
    void real(double value) {
        row_.bind(next_++, value);
        digest_.real(value);
    }
    void optionalText(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void optionalInteger(const std::optional<std::int64_t>& value) { value ? integer(*value) : null(); }
    void optionalReal(const std::optional<double>& value) { value ? real(*value) : null(); }
    // A column the digest leaves out.
    void unhashedBlob(std::string_view bytes) { row_.bindBlob(next_++, bytes); }
    // A value the digest covers that has no column of its own.
    RowDigest& digest() { return digest_; }

    // Binds the digest as the last column and runs the statement.
    [[nodiscard]] bool finish() {
        row_.bind(next_++, digest_.finishHex());
        return row_.step() == SQLITE_DONE;
    }

private:
    void null() {
        row_.bindNull(next_++);
        digest_.null();
    }

    SqliteStatement& row_;
    RowDigest digest_;
    int next_ = 1;
};

inline std::string snapshotDigest(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

}  // namespace orvane
