/*
 * Keeps layers in the order they were added and merges them field by field, folding each right
 * over all layers in that order through a fresh PermissionStateFold.
 */
#include "permissions/GlobalPermissionsLayers.h"

#include "permissions/PermissionStateFold.h"

void GlobalPermissionsLayers::addLayer(const GlobalPermissions& layer)
{
    m_layers.append(layer);
}

GlobalPermissions GlobalPermissionsLayers::merged() const
{
    GlobalPermissions result;
    for (auto field : GlobalPermissions::fieldsInKeyOrder()) {
        PermissionStateFold fold;
        for (const GlobalPermissions& layer : m_layers)
            fold.add(layer.*field, false);
        result.*field = fold.resolve();
    }
    return result;
}
