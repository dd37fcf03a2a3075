/*
 * Event for an edited user, holding the user as written and as stored before, so listeners can
 * compare the two; no toString override.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "user/User.h"

class UserUpdatedEngineEvent : public EngineEvent {
public:
    UserUpdatedEngineEvent(const User& user, const User& oldUser)
        : EngineEvent(Type::UserUpdated), m_user(user), m_oldUser(oldUser)
    {
    }

    // As written.
    const User& user() const { return m_user; }
    // As stored before.
    const User& oldUser() const { return m_oldUser; }

private:
    User m_user;
    User m_oldUser;
};
