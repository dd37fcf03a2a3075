#pragma once

#include <QList>
#include <QMultiMap>
#include <QString>

// Round-trip time samples by user: one list per session of a user, the lists of
// one user in the order they were inserted.
class PingTimes {
public:
    void insert(qint64 userId, const QList<qint16>& samples);

    // Every list of the user, in insertion order.
    QList<QList<qint16>> samplesOfUser(qint64 userId) const;
    const QMultiMap<qint64, QList<qint16>>& map() const { return m_map; }
    bool isEmpty() const { return m_map.isEmpty(); }

    QString toString() const;

    friend bool operator==(const PingTimes& a, const PingTimes& b) { return a.m_map == b.m_map; }

private:
    QMultiMap<qint64, QList<qint16>> m_map;
};
