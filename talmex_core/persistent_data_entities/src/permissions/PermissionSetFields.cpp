/*
 * Writes and reads the shared ArgMap form for permission lists, with qCritical logging when the
 * bytes do not parse as a map.
 */
#include "permissions/PermissionSetFields.h"

#include "serialization/ArgMap.h"

#include <QDebug>

namespace permission_set_fields {

QByteArray toByteArray(std::span<const PermissionState> states)
{
    ArgMap map;
    for (std::size_t i = 0; i < states.size(); ++i)
        map.insert(qint16(i + 1), qint8(states[i].value()));
    return map.toByteArray();
}

void readFrom(const ArgMap& map, std::span<PermissionState> states)
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        // The else branch writes Inherited too, so stale entries in states never survive a read.
        qint8 number = PermissionState::Inherited;
        if (map.get(qint16(i + 1), &number))
            states[i] = PermissionState::fromInt(number);
        else
            states[i] = PermissionState::Inherited;
    }
}

bool readMap(const QByteArray& bytes, ArgMap* map)
{
    if (!ArgMap::fromByteArray(bytes, map)) {
        qCritical() << "ArgMap::fromByteArray failed";
        return false;
    }
    return true;
}

} // namespace permission_set_fields
