#pragma once

#include "engine_events/EngineEvent.h"

#include <QList>

// The shape shared by the events of the large deletions (a user, a room, a
// room's history): what went, the attachments whose files must be removed and
// the users who must be told.
class CascadeDeletionEngineEvent : public EngineEvent {
public:
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

protected:
    CascadeDeletionEngineEvent(Type type, const char* idLabel, qint64 id, const QList<qint64>& deletedAttachmentIds,
                               const QList<qint64>& usersToNotify)
        : EngineEvent(type)
        , m_idLabel(idLabel)
        , m_id(id)
        , m_deletedAttachmentIds(deletedAttachmentIds)
        , m_usersToNotify(usersToNotify)
    {
    }

    qint64 id() const { return m_id; }

private:
    const char* m_idLabel;
    qint64 m_id;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
};
