#pragma once

class ServerProperty;
class ServerPropertyType;

// Server settings, one per type.
class ServerPropertyDao {
public:
    virtual ~ServerPropertyDao() = default;

    virtual void insertOrReplaceServerProperty(const ServerProperty& serverProperty) = 0;
    // The null property when the type was never stored.
    virtual ServerProperty selectServerPropertyByType(ServerPropertyType type) = 0;
};
