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

// Users: exactly the configured number (none for 0 or less), the first the
// administrator, the others named after their characters, numbered when the
// name repeats, with the character's picture. A user whose password (its
// character's plain name) is its login must change it at the first log-in.
class UserPopulator : public Populator {
    Q_OBJECT
public:
    explicit UserPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    bool createItem() override;

private:
    bool createUser(const Character& character);

    CharacterSource m_characterSource;
    QHash<QString, int> m_usedUserNames;
};

// Private rooms between random distinct pairs of distinct users, about the
// configured number per user: min(n(n-1)/2, roomsPerUser * n / 2) of them.
// Each pair is drawn as its room is made, in constant expected time: by
// retrying a taken pair while at most half of all pairs are wanted, else by
// walking all pairs in order and taking each with the share still wanted.
class PrivateRoomPopulator : public Populator {
    Q_OBJECT
public:
    explicit PrivateRoomPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    bool createItem() override;

private:
    QPair<qint64, qint64> nextRandomFreePair();
    QPair<qint64, qint64> nextSelectedPair();

    QList<qint64> m_userIds;
    qint64 m_pairCount = 0;
    qint64 m_targetCount = 0;
    bool m_isDense = false;
    // Sparse: the pairs taken so far.
    QSet<QPair<qint64, qint64>> m_takenPairs;
    // Dense: the walk's next pair (indexes i < j into m_userIds) and the
    // number of pairs passed.
    qint64 m_walkI = 0;
    qint64 m_walkJ = 1;
    qint64 m_walkedCount = 0;
};

// Public rooms named from the names files (shuffled, used in turn), each with
// a random set of members. No names at all make no public rooms.
class PublicRoomPopulator : public Populator {
    Q_OBJECT
public:
    explicit PublicRoomPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    bool createItem() override;

private:
    QStringList loadPublicRoomNames() const;
    static QStringList readNamesFile(const QString& filePath);
    bool createPublicRoom(const QString& roomName);
    UserSet pickRandomMembers() const;

    // The names, shuffled, used in turn as often as the count asks.
    QStringList m_publicRoomNames;
};

// Each of the relation's moderator, muted, pinned and archived flags is set
// with probability 0.2.
UserToRoomRelation randomizeRelationFlags(const UserToRoomRelation& relation);

} // namespace initial_data_filler_impl
