#pragma once

#include <QString>

// One SQLite result code (possibly an extended one). Only OK, ROW and DONE
// count as success.
class SQLiteResultCode {
public:
    explicit SQLiteResultCode(int code) : m_code(code) {}

    int code() const { return m_code; }
    bool isError() const;
    // SQLite's generic English text of the code; a null string for success codes.
    QString errorText() const;

private:
    int m_code;
};
