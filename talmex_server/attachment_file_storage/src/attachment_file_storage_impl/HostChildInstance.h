#pragma once

#include "attachment_file_storage/AttachmentFileStorageHost.h"

#include <QDebug>
#include <QObject>

namespace attachment_file_storage_impl {

// The one object of class T named name among the direct children of the
// server, created as T(server, host) on first use. nullptr, after a critical
// record, when the server is missing or is no AttachmentFileStorageHost.
template <typename T> T* hostChildInstance(QObject* server, const QString& name)
{
    if (server == nullptr) {
        qCritical() << "AttachmentFileStorageHost expected, got nullptr for" << name;
        return nullptr;
    }
    if (auto* existing = server->findChild<T*>(name, Qt::FindDirectChildrenOnly))
        return existing;
    auto* host = dynamic_cast<AttachmentFileStorageHost*>(server);
    if (host == nullptr) {
        qCritical() << "AttachmentFileStorageHost expected:" << server;
        return nullptr;
    }
    auto* object = new T(server, host);
    object->setObjectName(name);
    return object;
}

} // namespace attachment_file_storage_impl
