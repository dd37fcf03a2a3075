/*
 * Starts the fixture's session server and makes it listen, and turns plain lists of room ids into
 * intercom summaries that tests can set on sessions or compare.
 */
#include "ManagerServerFixture.h"

void ManagerServerFixture::startManagerServer()
{
    startServer();
    listen();
}

UserIntercomSummary ManagerServerFixture::intercomSummary(qint64 userId, const QList<qint64>& listen,
                                                          const QList<qint64>& talk, const QList<qint64>& watchVideo,
                                                          const QList<qint64>& streamVideo)
{
    return UserIntercomSummary(userId, IntercomPeers(listen), IntercomPeers(talk), IntercomPeers(watchVideo),
                               IntercomPeers(streamVideo));
}
