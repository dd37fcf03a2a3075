#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Who has read a text message and when: reader's user id to UTC
// milliseconds, one time per user, in ascending user id.
class TextMessageReadTimestamps {
public:
    using Map = QMap<qint64, qint64>;

    TextMessageReadTimestamps() = default;

    // Replaces the time of a user already present.
    void insert(qint64 userId, qint64 readUtcMillis) { m_map.insert(userId, readUtcMillis); }
    qsizetype remove(qint64 userId) { return m_map.remove(userId); }
    bool contains(qint64 userId) const { return m_map.contains(userId); }
    qint64 value(qint64 userId, qint64 defaultValue = 0) const { return m_map.value(userId, defaultValue); }
    QList<qint64> keys() const { return m_map.keys(); }
    qsizetype size() const { return m_map.size(); }
    bool isEmpty() const { return m_map.isEmpty(); }
    void clear() { m_map.clear(); }
    const Map& map() const { return m_map; }
    Map::const_iterator begin() const { return m_map.cbegin(); }
    Map::const_iterator end() const { return m_map.cend(); }

    // 16 raw bytes per reader: user id, then time, little-endian.
    QByteArray toByteArray() const;
    // Takes every whole pair; trailing bytes are ignored. Never fails.
    static TextMessageReadTimestamps fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const TextMessageReadTimestamps&, const TextMessageReadTimestamps&) = default;

private:
    Map m_map;
};
