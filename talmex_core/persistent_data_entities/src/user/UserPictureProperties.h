#pragma once

#include <QByteArray>
#include <QString>

// The properties of a user picture: a record with no members yet, kept so the
// stored form has room to grow.
class UserPictureProperties {
public:
    QByteArray toByteArray() const { return QByteArray(); }
    // The one value, whatever the bytes.
    static UserPictureProperties fromByteArray(const QByteArray&) { return UserPictureProperties(); }
    QString toString() const;

    friend bool operator==(const UserPictureProperties&, const UserPictureProperties&) = default;
};
