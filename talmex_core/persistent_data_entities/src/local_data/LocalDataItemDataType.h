#pragma once

#include <QList>
#include <QString>

// The kind of data a local data item holds.
class LocalDataItemDataType {
public:
    enum Value : quint8 {
        Undefined = 0,
        TextMessagesReadTimestamps = 1,
        StorageCache = 2,
        // The user id (decimal text) of a user suspended only because the
        // directory no longer listed it.
        DirectorySuspendedUser = 3,
        // The user id (decimal text) of a directory user the directory no
        // longer lists, whatever its status: it is not suspended again
        // while it stays away.
        DirectoryDepartedUser = 4,
    };

    constexpr LocalDataItemDataType(Value value = Undefined) : m_value(value) {}
    static LocalDataItemDataType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(LocalDataItemDataType a, LocalDataItemDataType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
