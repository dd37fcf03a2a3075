/*
 * Event naming, by id alone, the user whose picture was deleted; toString prints that id.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class UserPictureDeletedEngineEvent : public EngineEvent {
public:
    explicit UserPictureDeletedEngineEvent(qint64 userId) : EngineEvent(Type::UserPictureDeleted), m_userId(userId) {}

    qint64 userId() const { return m_userId; }

    QString toString() const override;

private:
    qint64 m_userId;
};
