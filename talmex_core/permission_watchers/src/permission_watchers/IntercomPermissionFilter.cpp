/*
 * Narrows a user's intercom summary to the rooms where each matching intercom right is granted.
 * One watcher class per list is used through grantedPeers. Each room id is judged on its own, and
 * the four lists are rebuilt into a new summary for the same user.
 */
#include "permission_watchers/IntercomPermissionFilter.h"

#include "intercom/UserIntercomSummary.h"
#include "permission_watchers/CallPermissionWatchers.h"
#include "sets/FlatSet.h"

namespace {

// Watcher is one of the intercom watchers constructed from a room id.
template <typename Watcher>
IntercomPeers grantedPeers(Engine* engine, qint64 userId, const IntercomPeers& peers)
{
    // Collects only granted ids; an empty peer list gives an empty IntercomPeers.
    FlatSet<qint64> roomIds;
    for (qint64 roomId : peers.roomIds()) {
        // Built with no parent and dropped at the end of each pass, so nothing outlives the call.
        const Watcher watcher(roomId, userId, engine, nullptr);
        if (watcher.permission().isGranted())
            roomIds.insert(roomId);
    }
    return IntercomPeers(roomIds.values());
}

} // namespace

UserIntercomSummary filterUserIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary)
{
    // A null summary has no user whose rights could be checked.
    if (summary.isNull())
        return UserIntercomSummary();
    const qint64 userId = summary.userId();
    // In the order of the lists, one watcher per room id.
    const IntercomPeers listen =
        grantedPeers<IntercomListenPermissionWatcher>(engine, userId, summary.peersToReceiveAudioFrom());
    const IntercomPeers talk = grantedPeers<IntercomTalkPermissionWatcher>(engine, userId, summary.peersToStreamAudioTo());
    const IntercomPeers watchVideo =
        grantedPeers<IntercomWatchVideoPermissionWatcher>(engine, userId, summary.peersToReceiveCameraFrom());
    const IntercomPeers streamVideo =
        grantedPeers<IntercomStreamVideoPermissionWatcher>(engine, userId, summary.peersToStreamCameraTo());
    return UserIntercomSummary(userId, listen, talk, watchVideo, streamVideo);
}
