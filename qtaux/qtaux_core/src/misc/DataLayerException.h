#pragma once

#include <QDebug>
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

// Runs the function; a DataLayerException it throws is logged (critical,
// after the context) instead of going further. For destructors and the code
// they run, where a storage failure (another process locking the database,
// a full disk) must never end the process. False when one was caught.
template <typename Function>
bool runLoggingDataLayerFailure(const char* context, Function&& function)
{
    try {
        function();
        return true;
    } catch (const DataLayerException& e) {
        qCritical().noquote() << context << e.toString();
        return false;
    }
}
