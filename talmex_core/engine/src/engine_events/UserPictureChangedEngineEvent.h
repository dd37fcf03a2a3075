/*
 * Event naming, by id alone, the user whose picture changed; the picture itself is not carried.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class UserPictureChangedEngineEvent : public EngineEvent {
public:
    explicit UserPictureChangedEngineEvent(qint64 userId) : EngineEvent(Type::UserPictureChanged), m_userId(userId) {}

    qint64 userId() const { return m_userId; }

    QString toString() const override;

private:
    qint64 m_userId;
};
