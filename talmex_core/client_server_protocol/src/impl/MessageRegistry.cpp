/*
 * Builds, on first use, a static table from message type number to class row by walking every
 * family's span, and answers lookups from it. Rows are rejected and recorded as error text when
 * their number is out of range, is not a listed NetworkMessageType, or is already taken. The
 * errors are logged while the table is built, and the first row for a number wins. find, all and
 * registrationErrors read the same table, so whichever is called first triggers the build.
 */
#include "impl/MessageRegistry.h"

#include "impl/MessageFamilies.h"

#include <QDebug>
#include <QStringList>

#include <array>

namespace client_server_protocol {

namespace {

// Type numbers of message classes run from 1 to this.
constexpr int kHighestMessageTypeNumber = 380;

struct RegistryTable {
    // One slot more than the highest number, so slots are indexed directly by type number; slot 0
    // stays null because numbers below 1 are rejected.
    std::array<const MessageClassInfo*, kHighestMessageTypeNumber + 1> classes{};
    QStringList errors;
};

// Every family, once. A family missing here is missing from the factory.
std::span<const MessageClassInfo> (*const kFamilies[])() = {
    &connectionUpkeepMessageFamily,
    &serverErrorAndLookupMessageFamily,
    &sessionSettingsAndPresenceMessageFamily,
    &textMessagePagingMessageFamily,
    &userAdministrationMessageFamily,
    &broadcastCommandAndInvitationMessageFamily,
    &videoFrameAndTestEmailMessageFamily,
    &loginAndTextMessageRequestFamily,
    &handshakeAndUdpKeyMessageFamily,
    &loginResponseAndSyncMessageFamily,
    &callAndEntityEventMessageFamily,
    &roomAdministrationMessageFamily,
    &basicPermissionAndCallMessageFamily,
    &permissionTokenAndPingResponseFamily,
    &remoteControlVideoAndCallMessageFamily,
    &changeEventMessageFamily,
    &selfRegistrationMessageFamily,
    &passwordPermissionAndSessionMessageFamily,
    &messageAttributeAndCrashReportMessageFamily,
    &importClearHistoryAndBroadcastMessageFamily,
    &serverOptionMessageFamily,
    &creationAndSyncResponseMessageFamily,
    &attachmentTransferMessageFamily,
    &byIdPictureAndIntercomResponseMessageFamily,
    &searchPicturePresenceMessageFamily,
};

RegistryTable buildRegistry()
{
    RegistryTable table;
    for (const auto family : kFamilies) {
        for (const MessageClassInfo& info : family()) {
            const int number = info.type;
            // The range test comes first, so a number such as 0 or 381 is rejected before it could
            // index the array.
            if (number < 1 || number > kHighestMessageTypeNumber || !NetworkMessageType(info.type).isListed())
                table.errors.append(QStringLiteral("Not a message type: %1").arg(number));
            else if (table.classes[std::size_t(number)] != nullptr)
                table.errors.append(QStringLiteral("Registered twice: %1").arg(number));
            else
                table.classes[std::size_t(number)] = &info;
        }
    }
    for (const QString& error : table.errors)
        qCritical().noquote() << error;
    return table;
}

const RegistryTable& registry()
{
    // A function-local static is initialised only once, even under concurrent first calls, so the
    // errors are logged once.
    static const RegistryTable table = buildRegistry();
    return table;
}

} // namespace

const MessageClassInfo* MessageRegistry::find(NetworkMessageType type)
{
    const int number = type.value();
    // Negative numbers and numbers above 380 return nullptr without touching the array; 0 reads
    // the empty slot 0 and so also gives nullptr.
    if (number < 0 || number > kHighestMessageTypeNumber)
        return nullptr;
    return registry().classes[std::size_t(number)];
}

QList<const MessageClassInfo*> MessageRegistry::all()
{
    QList<const MessageClassInfo*> infos;
    // Walking the array in index order yields ascending type order.
    for (const MessageClassInfo* info : registry().classes) {
        if (info != nullptr)
            infos.append(info);
    }
    return infos;
}

QStringList MessageRegistry::registrationErrors()
{
    return registry().errors;
}

} // namespace client_server_protocol
