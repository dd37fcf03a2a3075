#pragma once

#include <QString>

class Engine;

namespace client_server_protocol {
class NetworkMessage;
}

// What the attachment file store needs of the server object that parents it.
// The server implements it beside QObject; AttachmentFileStorage::instance
// finds it on the parent it is given.
class AttachmentFileStorageHost {
public:
    virtual ~AttachmentFileStorageHost() = default;

    // The root folder of the attachment files; an absolute path (a relative
    // one makes every write fail).
    virtual QString attachmentsDir() const = 0;
    // The engine through which attachment states are changed and whose
    // events delete files. Lives longer than the store.
    virtual Engine* engine() const = 0;
    // Sends the message to every connection of every session of every user
    // related to the room (upload progress of the room's attachments).
    virtual void sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message) = 0;

protected:
    AttachmentFileStorageHost() = default;
    AttachmentFileStorageHost(const AttachmentFileStorageHost&) = default;
    AttachmentFileStorageHost& operator=(const AttachmentFileStorageHost&) = default;
};
