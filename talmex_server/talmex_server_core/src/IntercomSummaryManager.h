#pragma once

#include <QObject>

class TalmexServer;
class UserIntercomSummary;
class UserSession;

// Combines the intercom summaries of all sessions of a user into the one
// summary other users see, and announces it to the users sharing a room with
// that user whenever one of its sessions changes its summary or ends.
// Announcements are synchronous with the change. Main thread only.
class IntercomSummaryManager : public QObject {
    Q_OBJECT
public:
    explicit IntercomSummaryManager(TalmexServer* server);
    ~IntercomSummaryManager() override;

    // Each of the four room lists is the ascending union without repeats of
    // the lists of the user's sessions; never null, empty for a user without
    // sessions.
    UserIntercomSummary userIntercomSummary(qint64 userId) const;

public Q_SLOTS:
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);
    void onUserSessionUserIntercomSummaryChanged(UserSession* session);

private:
    TalmexServer* m_server;
};
