#pragma once

#include "permissions/PermissionState.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <span>
#include <type_traits>

class ArgMap;

// What GlobalPermissions and RoomPermissions share: a fixed list of
// PermissionState fields, field i stored under key i + 1. The byte form is an
// ArgMap holding every key, in ascending order, as an Int8 with the state's
// number; reading takes each known key and leaves absent or badly typed keys
// Inherited.
namespace permission_set_fields {

template <typename Set>
using Field = PermissionState Set::*;

QByteArray toByteArray(std::span<const PermissionState> states);
// Fills states from the map; keys above states.size() are ignored.
void readFrom(const ArgMap& map, std::span<PermissionState> states);

template <typename Set>
QByteArray toByteArray(const Set& set, std::span<const Field<std::type_identity_t<Set>>> fields)
{
    QVarLengthArray<PermissionState, 32> states;
    for (auto field : fields)
        states.append(set.*field);
    return toByteArray(std::span<const PermissionState>(states.constData(), std::size_t(states.size())));
}

template <typename Set>
void readFrom(const ArgMap& map, Set* set, std::span<const Field<std::type_identity_t<Set>>> fields)
{
    QVarLengthArray<PermissionState, 32> states(qsizetype(fields.size()));
    readFrom(map, std::span<PermissionState>(states.data(), std::size_t(states.size())));
    for (std::size_t i = 0; i < fields.size(); ++i)
        set->*fields[i] = states[qsizetype(i)];
}

// Reads bytes as the map form; logs and returns false when they are no ArgMap.
bool readMap(const QByteArray& bytes, ArgMap* map);

} // namespace permission_set_fields
