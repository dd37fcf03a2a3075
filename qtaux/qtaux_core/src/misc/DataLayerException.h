#pragma once

#include <QString>

#include <stdexcept>

// The data layer's one exception: thrown by the SQLite wrapper and the storage.
// what() is the message in UTF-8; the location names the failing operation and
// source line, such as "SQLiteDatabase::exec:74".
class DataLayerException : public std::runtime_error {
public:
    DataLayerException(const QString& location, const QString& message);

    QString location() const { return m_location; }
    QString message() const;

    // "DataLayerException at <location> - <message>"
    QString toString() const;

private:
    QString m_location;
};
