#pragma once

#include "sets/EqualLists.h"

#include <QList>
#include <QString>

// The rooms one side of an intercom exchange reaches, in the order given.
class IntercomPeers {
public:
    IntercomPeers() = default;
    explicit IntercomPeers(const QList<qint64>& roomIds) : m_roomIds(roomIds) {}

    const QList<qint64>& roomIds() const { return m_roomIds; }

    QString toString() const;

    friend bool operator==(const IntercomPeers& a, const IntercomPeers& b) { return equalLists(a.m_roomIds, b.m_roomIds); }

private:
    QList<qint64> m_roomIds;
};
