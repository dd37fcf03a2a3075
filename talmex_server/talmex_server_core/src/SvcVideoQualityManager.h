#pragma once

#include "ManagerClocks.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class GreenTimer;
class SvcVideoFrame;
class UserSession;

namespace client_server_protocol {
class SvcVideoFrameEvent;
class SvcVideoFrameEventConfirmationCommand;
} // namespace client_server_protocol

// Decides, for the one receiving session that owns it, how many layers (1 to
// 3) of each sender's scalable video frames that session gets. Every frame
// event let through is numbered and awaits the receiver's confirmation; the
// confirmations show whether the receiver falls behind, and the layer limit
// of one sender at a time is lowered (at most every 2.5 s) or raised (after
// 20 s without congestion). Main thread only; logs nothing.
class SvcVideoQualityManager : public QObject {
public:
    static constexpr int kMaxLayerCount = 3;
    static constexpr int kMaxUnconfirmedFrameEvents = 40;
    static constexpr int kConfirmedWindowSize = 32;
    static constexpr qint64 kStreamActivityMillis = 10000;
    // An event unconfirmed for this long is given up, so a receiver whose
    // confirmations were lost is not starved of video for good.
    static constexpr qint64 kUnconfirmedFrameEventLifetimeMillis = 10000;
    static constexpr qint64 kDecreaseIntervalMillis = 2500;
    static constexpr qint64 kIncreaseIntervalMillis = 20000;
    static constexpr qint64 kCleanupIntervalMillis = 30000;
    static constexpr double kCongestionTrend = 0.08;

    explicit SvcVideoQualityManager(QObject* parent);
    ~SvcVideoQualityManager() override;

    // Lets one frame of the sender through to this session, trimmed to the
    // sender's layer limit, by filling the (null) event; leaves the event
    // null when the frame is dropped for this session.
    void sendSvcVideoFrameEvent(UserSession* senderSession, const SvcVideoFrame& frame,
                                client_server_protocol::SvcVideoFrameEvent* event);
    void sendSvcVideoFrameEvent(const QByteArray& senderUserSessionId, qint64 senderUserId,
                                const SvcVideoFrame& frame, client_server_protocol::SvcVideoFrameEvent* event);
    // A connection of this session confirmed one frame event.
    void onSvcVideoFrameEventConfirmation(const client_server_protocol::SvcVideoFrameEventConfirmationCommand& command);

    // Replaces the clocks and restarts the three quality clocks on them.
    void setClocks(const ManagerClocks& clocks);

    // What the manager holds, for diagnostics and tests.
    int unconfirmedFrameEventCount() const { return int(m_unconfirmedFrameEvents.size()); }
    int streamCount() const { return int(m_streams.size()); }
    // The layer limit of the sender's active record; 0 when there is none.
    int maxLayerCount(const QByteArray& senderUserSessionId) const;
    double delayTrend(const QByteArray& senderUserSessionId) const;
    bool isCleanupTimerActive() const;

private:
    struct SvcVideoFrameEventInfo {
        QByteArray m_senderUserSessionId;
        qint64 m_svcVideoFrameEventId = 0;
        qint64 m_serverUtcTimestampInMillis = 0;
        qint64 m_clientUtcTimestampInMillis = 0;
        int m_sizeInBytes = 0;
        // Monotonic time of sending; ages the unconfirmed entry.
        qint64 m_sentMonotonicMillis = 0;
    };

    struct SvcVideoStreamStats {
        QByteArray m_senderUserSessionId;
        qint64 m_activityStartMillis = 0; // monotonic
        QList<SvcVideoFrameEventInfo> m_confirmedFrameEvents;
        double m_delayTrend = 0;
        int m_maxLayerCount = kMaxLayerCount;

        bool isActive(qint64 nowMillis) const { return nowMillis - m_activityStartMillis <= kStreamActivityMillis; }
        void markActive(qint64 nowMillis) { m_activityStartMillis = nowMillis; }
        void reset(qint64 nowMillis);
        void setMaxLayerCount(int maxLayerCount);
        void addConfirmedFrameEvent(const SvcVideoFrameEventInfo& info);
    };

    SvcVideoStreamStats& findOrCreateStreamStats(const QByteArray& senderUserSessionId);
    const SvcVideoStreamStats* findActiveStreamStats(const QByteArray& senderUserSessionId) const;
    void expireUnconfirmedFrameEvents();
    void decreaseQuality();
    void removeInactiveStreamStats();
    qint64 elapsedSince(qint64 startMillis) const { return m_clocks.monotonicMillis() - startMillis; }

    qint64 m_nextSvcVideoFrameEventId = 1;
    QList<SvcVideoFrameEventInfo> m_unconfirmedFrameEvents;
    QList<SvcVideoStreamStats> m_streams;
    ManagerClocks m_clocks;
    qint64 m_lastDecreaseMillis = 0;
    qint64 m_lastIncreaseMillis = 0;
    qint64 m_lastCongestionMillis = 0;
    GreenTimer* m_cleanupTimer;
};
