/*
 * Trims each sender's scalable video frames to that sender's layer limit for one receiving
 * session, numbers every event it lets through and keeps it as unconfirmed until the receiver
 * confirms it or it ages out. Each confirmation goes into its sender's window of 32, whose server
 * and client timestamps give a delay trend. Too many unconfirmed events, or any active trend above
 * 0.08, lowers the sender with the most layers; a long quiet period raises the sender with the
 * fewest. A record lapses 10 s after its last frame, and a timer started with the first record
 * purges lapsed ones.
 */
#include "SvcVideoQualityManager.h"

#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "prime/GreenTimer.h"
#include "session/UserSession.h"
#include "video/SvcVideoFrame.h"

#include <algorithm>

using client_server_protocol::SvcVideoFrameEvent;
using client_server_protocol::SvcVideoFrameEventConfirmationCommand;

namespace {

// The receiver's timestamps come from its client as they are: their
// difference is taken in double, where any two 64-bit values fit (and real
// timestamps, far below 2^53, stay exact).
template <typename Info>
double clientMillisBetween(const Info& earlier, const Info& later)
{
    return double(later.m_clientUtcTimestampInMillis) - double(earlier.m_clientUtcTimestampInMillis);
}

} // namespace

void SvcVideoQualityManager::SvcVideoStreamStats::reset(qint64 nowMillis)
{
    // A lapsed record starts over as a new one would: full layer count, empty window, neutral
    // trend.
    m_activityStartMillis = nowMillis;
    m_confirmedFrameEvents.clear();
    m_delayTrend = 0;
    m_maxLayerCount = kMaxLayerCount;
}

void SvcVideoQualityManager::SvcVideoStreamStats::setMaxLayerCount(int maxLayerCount)
{
    // A frame with no layers asks for 0, which is raised to 1, so a limit never reaches 0.
    m_maxLayerCount = std::clamp(maxLayerCount, 1, kMaxLayerCount);
}

void SvcVideoQualityManager::SvcVideoStreamStats::addConfirmedFrameEvent(const SvcVideoFrameEventInfo& info)
{
    m_confirmedFrameEvents.append(info);
    const qsizetype count = m_confirmedFrameEvents.size();
    // Until 32 events are held the trend stays untouched.
    if (count < kConfirmedWindowSize)
        return;
    const SvcVideoFrameEventInfo& newest = m_confirmedFrameEvents.constLast();
    // The server's span is the divisor: when it is not positive (frames
    // stamped in the same millisecond, or a wall clock set back) the window
    // says nothing about the receiver's delay, and the trend stays as it is.
    if (count == kConfirmedWindowSize) {
        // The first full window sets the trend from its whole span: a server span of 1000 ms
        // against a client span of 1100 ms gives 0.1, above the congestion mark of 0.08. Only
        // clock advances are compared, so a constant offset between the clocks cancels out.
        const SvcVideoFrameEventInfo& oldest = m_confirmedFrameEvents.constFirst();
        const qint64 serverSpan = newest.m_serverUtcTimestampInMillis - oldest.m_serverUtcTimestampInMillis;
        const double clientSpan = clientMillisBetween(oldest, newest);
        if (serverSpan > 0)
            m_delayTrend = (clientSpan - double(serverSpan)) / double(serverSpan);
        return;
    }
    // The window keeps 32 entries after this point, so every later event takes this smoothed path,
    // each step weighing 5%: with a trend of 0.1 and equal 33 ms steps it becomes 0.095.
    const SvcVideoFrameEventInfo& previous = m_confirmedFrameEvents.at(count - 2);
    const qint64 serverStep = newest.m_serverUtcTimestampInMillis - previous.m_serverUtcTimestampInMillis;
    const double clientStep = clientMillisBetween(previous, newest);
    if (serverStep > 0)
        m_delayTrend = 0.05 * (clientStep - double(serverStep)) / double(serverStep) + 0.95 * m_delayTrend;
    m_confirmedFrameEvents.removeFirst();
}

SvcVideoQualityManager::SvcVideoQualityManager(QObject* parent)
    : QObject(parent), m_cleanupTimer(new GreenTimer(this))
{
    // The quality clocks start now, so the first lowering waits 2.5 s and the first raise 20 s.
    setClocks(ManagerClocks());
    m_cleanupTimer->setInterval(kCleanupIntervalMillis);
    QObject::connect(m_cleanupTimer, &GreenTimer::timeout, this, &SvcVideoQualityManager::removeInactiveStreamStats);
}

SvcVideoQualityManager::~SvcVideoQualityManager() = default;

void SvcVideoQualityManager::setClocks(const ManagerClocks& clocks)
{
    m_clocks = clocks;
    const qint64 now = m_clocks.monotonicMillis();
    m_lastDecreaseMillis = now;
    m_lastIncreaseMillis = now;
    m_lastCongestionMillis = now;
}

void SvcVideoQualityManager::sendSvcVideoFrameEvent(UserSession* senderSession, const SvcVideoFrame& frame,
                                                    SvcVideoFrameEvent* event)
{
    sendSvcVideoFrameEvent(senderSession->userSessionId(), senderSession->userId(), frame, event);
}

void SvcVideoQualityManager::sendSvcVideoFrameEvent(const QByteArray& senderUserSessionId, qint64 senderUserId,
                                                    const SvcVideoFrame& frame, SvcVideoFrameEvent* event)
{
    // Looked up before the drop check, so even a dropped frame keeps its sender's record active.
    SvcVideoStreamStats& stream = findOrCreateStreamStats(senderUserSessionId);
    // Stale events are dropped first so they do not count toward the cap of 40.
    expireUnconfirmedFrameEvents();
    // At 40 pending events the frame is dropped, the event stays null, and the drop counts as
    // congestion.
    if (m_unconfirmedFrameEvents.size() >= kMaxUnconfirmedFrameEvents) {
        decreaseQuality();
        return;
    }
    const QList<SvcVideoFrameLayer>& layers = frame.layers();
    // A frame with fewer layers only lowers the limit: after a 2-layer frame, later 3-layer frames
    // get 2 layers until a raise.
    if (layers.size() < stream.m_maxLayerCount)
        stream.setMaxLayerCount(int(layers.size()));
    const QList<SvcVideoFrameLayer> keptLayers = layers.mid(0, stream.m_maxLayerCount);
    const SvcVideoFrame outgoingFrame(frame.sequenceNumber(), frame.isKeyFrame(), keptLayers, frame.originalSize());
    int sizeInBytes = 0;
    for (const SvcVideoFrameLayer& layer : keptLayers)
        sizeInBytes += int(layer.encodedData().size());

    // Ids start at 1 and are shared by all senders, so a confirmation is matched by id alone.
    const qint64 eventId = m_nextSvcVideoFrameEventId++;
    SvcVideoFrameEventInfo info;
    info.m_senderUserSessionId = senderUserSessionId;
    info.m_svcVideoFrameEventId = eventId;
    // The UTC stamp feeds the delay trend; the monotonic one only ages the entry.
    info.m_serverUtcTimestampInMillis = m_clocks.utcMillis();
    info.m_sizeInBytes = sizeInBytes;
    info.m_sentMonotonicMillis = m_clocks.monotonicMillis();
    m_unconfirmedFrameEvents.append(info);

    *event = SvcVideoFrameEvent(eventId, senderUserId, outgoingFrame);
}

void SvcVideoQualityManager::onSvcVideoFrameEventConfirmation(const SvcVideoFrameEventConfirmationCommand& command)
{
    const auto it = std::find_if(m_unconfirmedFrameEvents.begin(), m_unconfirmedFrameEvents.end(),
                                 [&](const SvcVideoFrameEventInfo& info) {
                                     return info.m_svcVideoFrameEventId == command.svcVideoFrameEventId();
                                 });
    // An unknown id, or one already expired, is ignored.
    if (it == m_unconfirmedFrameEvents.end())
        return;
    SvcVideoFrameEventInfo info = *it;
    m_unconfirmedFrameEvents.erase(it);
    info.m_clientUtcTimestampInMillis = command.clientUtcTimestampInMillis();

    const qint64 now = m_clocks.monotonicMillis();
    // A confirmation for a sender whose record lapsed is dropped without touching the trend, and
    // it does not mark the record active.
    auto stream = std::find_if(m_streams.begin(), m_streams.end(), [&](const SvcVideoStreamStats& s) {
        return s.isActive(now) && s.m_senderUserSessionId == info.m_senderUserSessionId;
    });
    if (stream == m_streams.end())
        return;
    stream->addConfirmedFrameEvent(info);

    // Any active sender over the mark lowers quality, even when the confirmation came from another
    // sender.
    for (const SvcVideoStreamStats& s : std::as_const(m_streams)) {
        if (s.isActive(now) && s.m_delayTrend > kCongestionTrend) {
            decreaseQuality();
            return;
        }
    }
    // A raise needs 20 s since the last raise and since the last congestion.
    if (std::min(elapsedSince(m_lastIncreaseMillis), elapsedSince(m_lastCongestionMillis)) < kIncreaseIntervalMillis)
        return;
    // The limit below 3 that is lowest wins; on a tie the earliest record in the list wins.
    SvcVideoStreamStats* weakest = nullptr;
    for (SvcVideoStreamStats& s : m_streams) {
        if (s.isActive(now) && s.m_maxLayerCount < kMaxLayerCount
            && (!weakest || s.m_maxLayerCount < weakest->m_maxLayerCount))
            weakest = &s;
    }
    if (weakest) {
        weakest->setMaxLayerCount(weakest->m_maxLayerCount + 1);
        m_lastIncreaseMillis = m_clocks.monotonicMillis();
    }
}

SvcVideoQualityManager::SvcVideoStreamStats&
SvcVideoQualityManager::findOrCreateStreamStats(const QByteArray& senderUserSessionId)
{
    const qint64 now = m_clocks.monotonicMillis();
    auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](const SvcVideoStreamStats& s) {
        return s.isActive(now) && s.m_senderUserSessionId == senderUserSessionId;
    });
    if (it == m_streams.end()) {
        SvcVideoStreamStats stream;
        stream.m_senderUserSessionId = senderUserSessionId;
        stream.m_activityStartMillis = now;
        m_streams.append(stream);
        // Points at the record just appended.
        it = m_streams.end() - 1;
    }
    // A record found active a moment ago could only have expired in between
    // on a clock that jumps; it then starts afresh.
    if (!it->isActive(now))
        it->reset(now);
    else
        it->markActive(now);
    // The cleanup timer runs only while records exist; removeInactiveStreamStats stops it again.
    if (!m_cleanupTimer->isActive())
        m_cleanupTimer->start();
    return *it;
}

const SvcVideoQualityManager::SvcVideoStreamStats*
SvcVideoQualityManager::findActiveStreamStats(const QByteArray& senderUserSessionId) const
{
    const qint64 now = m_clocks.monotonicMillis();
    for (const SvcVideoStreamStats& s : m_streams) {
        if (s.isActive(now) && s.m_senderUserSessionId == senderUserSessionId)
            return &s;
    }
    return nullptr;
}

int SvcVideoQualityManager::maxLayerCount(const QByteArray& senderUserSessionId) const
{
    const SvcVideoStreamStats* stream = findActiveStreamStats(senderUserSessionId);
    // 0 means no active record, as a real limit is at least 1.
    return stream ? stream->m_maxLayerCount : 0;
}

double SvcVideoQualityManager::delayTrend(const QByteArray& senderUserSessionId) const
{
    const SvcVideoStreamStats* stream = findActiveStreamStats(senderUserSessionId);
    return stream ? stream->m_delayTrend : 0;
}

bool SvcVideoQualityManager::isCleanupTimerActive() const
{
    return m_cleanupTimer->isActive();
}

void SvcVideoQualityManager::expireUnconfirmedFrameEvents()
{
    const qint64 now = m_clocks.monotonicMillis();
    m_unconfirmedFrameEvents.removeIf([&](const SvcVideoFrameEventInfo& info) {
        // An event is given up only once its age exceeds 10 s.
        return now - info.m_sentMonotonicMillis > kUnconfirmedFrameEventLifetimeMillis;
    });
}

void SvcVideoQualityManager::decreaseQuality()
{
    // Congestion is noted even when the lowering is throttled, so it still postpones raises.
    m_lastCongestionMillis = m_clocks.monotonicMillis();
    if (elapsedSince(m_lastDecreaseMillis) < kDecreaseIntervalMillis)
        return;
    const qint64 now = m_clocks.monotonicMillis();
    SvcVideoStreamStats* strongest = nullptr;
    for (SvcVideoStreamStats& s : m_streams) {
        // Only limits above 1 can drop; the highest wins, and on a tie the earliest record.
        if (s.isActive(now) && s.m_maxLayerCount > 1 && (!strongest || s.m_maxLayerCount > strongest->m_maxLayerCount))
            strongest = &s;
    }
    if (strongest) {
        strongest->setMaxLayerCount(strongest->m_maxLayerCount - 1);
        // When no record can drop, the lowering clock is left as it was.
        m_lastDecreaseMillis = now;
    }
}

void SvcVideoQualityManager::removeInactiveStreamStats()
{
    const qint64 now = m_clocks.monotonicMillis();
    // Lapsed records go; with none left the timer stops until findOrCreateStreamStats starts it
    // again.
    m_streams.removeIf([&](const SvcVideoStreamStats& s) { return !s.isActive(now); });
    if (m_streams.isEmpty())
        m_cleanupTimer->stop();
}
