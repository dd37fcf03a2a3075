#pragma once

#include "impl/CharacterSource.h"
#include "impl/Populator.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

class UserToRoomRelation;
class UserSet;

namespace initial_data_filler_impl {

// Users from the characters: exactly the configured number (none for 0 or
// less), each named after its character, numbered when the name repeats, with
// the character's picture; the administrator besides, made at start.
class UserPopulator : public Populator {
    Q_OBJECT
public:
    explicit UserPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    void createItem() override;

private:
    void createUser(const Character& character);

    CharacterSource m_characterSource;
    QHash<QString, int> m_usedUserNames;
};

// Private rooms between random pairs of users, about the configured number
// per user.
class PrivateRoomPopulator : public Populator {
    Q_OBJECT
public:
    explicit PrivateRoomPopulator(TestDataFillerContext* context);

    // Distinct pairs (smaller id first) of distinct users:
    // min(n(n-1)/2, roomsPerUser * n / 2) of them.
    static QSet<QPair<qint64, qint64>> makeRandomUserPairs(const QList<qint64>& userIds, int roomsPerUser);

protected:
    void prepare() override;
    bool isDone() const override;
    void createItem() override;

private:
    QList<QPair<qint64, qint64>> m_userIdPairs;
};

// Public rooms named from the names files, each with a random set of members.
// No names at all make no public rooms.
class PublicRoomPopulator : public Populator {
    Q_OBJECT
public:
    explicit PublicRoomPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    void createItem() override;
    bool logsLastProgress() const override { return false; }

private:
    QStringList loadPublicRoomNames() const;
    static QStringList readNamesFile(const QString& filePath);
    void createPublicRoom(const QString& roomName);
    UserSet pickRandomMembers() const;

    QStringList m_publicRoomNames;
};

// Each of the relation's moderator, muted, pinned and archived flags is set
// with probability 0.2.
UserToRoomRelation randomizeRelationFlags(const UserToRoomRelation& relation);

} // namespace initial_data_filler_impl
