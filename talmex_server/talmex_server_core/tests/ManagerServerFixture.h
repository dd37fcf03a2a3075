#pragma once

#include "SessionServerFixture.h"

#include "NetworkMessage.h"
#include "intercom/UserIntercomSummary.h"

#include <QList>
#include <QSharedPointer>

// The session server, listening, with helpers to read what a client received.
class ManagerServerFixture : public SessionServerFixture {
protected:
    void startManagerServer();

    // The last message of the type that reached the client, waiting for it;
    // a null form when none came.
    template <typename Message>
    Message takeMessage(SessionTestClient* client)
    {
        const QList<SessionTestClient::MessagePtr> taken = client->takeUntil(Message::kType);
        if (taken.isEmpty() || !taken.constLast())
            return Message();
        return *static_cast<const Message*>(taken.constLast().get());
    }

    using SessionServerFixture::receivedMessages;
    QList<SessionTestClient::MessagePtr> receivedMessages(SessionTestClient* client)
    {
        return receivedMessages(QList<SessionTestClient*>{client}).constFirst();
    }

    // The messages of one type among those the client received since the
    // last look; the others are dropped.
    template <typename Message>
    QList<Message> receivedOf(SessionTestClient* client)
    {
        QList<Message> messages;
        for (const SessionTestClient::MessagePtr& message : receivedMessages(client)) {
            if (message->type() == Message::kType)
                messages.append(static_cast<const Message&>(*message));
        }
        return messages;
    }

    static UserIntercomSummary intercomSummary(qint64 userId, const QList<qint64>& listen,
                                               const QList<qint64>& talk = {}, const QList<qint64>& watchVideo = {},
                                               const QList<qint64>& streamVideo = {});
};
