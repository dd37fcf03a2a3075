/*
 * Checks decoded client messages against the size limits in ClientInputBounds. Overloads per
 * member type return an empty string when a value fits, or else a sentence naming the member, its
 * size and the limit. clientInputBoundsRefusal takes the violation that the message's registry
 * entry reports and prefixes it with the message type's name. memberNameOfLabel turns a label into
 * the member name that these overloads use to choose a limit.
 */
#include "ClientInputBounds.h"

#include "impl/MessageCodec.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "user/UserProperties.h"
#include "video/SvcVideoFrame.h"
#include "video/SvcVideoFrameLayer.h"
#include "video/TalmexVideoFrame.h"

namespace client_server_protocol {

namespace {

// An empty member name reads as "a value". For example, ("callId", 40, "bytes", 32) gives "callId
// holds 40 bytes; at most 32 are allowed".
QString exceeded(const QString& memberName, qsizetype count, const char* unit, qsizetype bound)
{
    const QString subject = memberName.isEmpty() ? QStringLiteral("a value") : memberName;
    return QStringLiteral("%1 holds %2 %3; at most %4 are allowed")
        .arg(subject)
        .arg(count)
        .arg(QLatin1String(unit))
        .arg(bound);
}

// Matches "name" and any member ending in Name, such as firstName or a prefixed
// "users[0].userName". Case matters, so "username" does not match.
bool isNameMember(const QString& memberName)
{
    return memberName == QLatin1String("name") || memberName.endsWith(QLatin1String("Name"));
}

QString listLengthViolation(const QString& memberName, qsizetype count)
{
    if (count > ClientInputBounds::MaxListLength)
        return exceeded(memberName, count, "entries", ClientInputBounds::MaxListLength);
    return {};
}

} // namespace

// Takes the identifier after the first "m_" in the label and drops the prefix:
// "record.m_userName()" gives "userName". A null label, or one without "m_", gives an empty name.
QString memberNameOfLabel(const char* label)
{
    if (label == nullptr)
        return {};
    const QString text = QString::fromLatin1(label);
    const qsizetype start = text.indexOf(QLatin1String("m_"));
    if (start < 0)
        return {};
    qsizetype end = start + 2;
    while (end < text.size() && (text[end].isLetterOrNumber() || text[end] == u'_'))
        ++end;
    return text.mid(start + 2, end - start - 2);
}

QString clientInputBoundsViolation(const QString& memberName, const QString& value)
{
    // The text member gets its own limit, name members get the name limit, and every other string
    // gets the general one.
    qsizetype bound = ClientInputBounds::MaxStringLength;
    if (memberName == QLatin1String("text"))
        bound = ClientInputBounds::MaxTextMessageTextLength;
    else if (isNameMember(memberName))
        bound = ClientInputBounds::MaxNameLength;
    if (value.size() > bound)
        return exceeded(memberName, value.size(), "characters", bound);
    return {};
}

QString clientInputBoundsViolation(const QString& memberName, const QStringList& value)
{
    // The entry count is checked before the length of any entry.
    if (QString violation = listLengthViolation(memberName, value.size()); !violation.isEmpty())
        return violation;
    for (const QString& item : value) {
        if (item.size() > ClientInputBounds::MaxStringLength)
            return exceeded(memberName, item.size(), "characters in one entry", ClientInputBounds::MaxStringLength);
    }
    return {};
}

// Matches are exact and case-sensitive, so a name missing from the table, including one with an
// index prefix, falls back to MaxBytesLength.
qsizetype byteFieldBound(const QString& memberName)
{
    using B = ClientInputBounds;
    struct Entry {
        const char* memberName;
        qsizetype bound;
    };
    static constexpr Entry kBounds[] = {
        {"callId", B::MaxIdBytes},
        {"userSessionId", B::MaxIdBytes},
        {"userSessionIdHash", B::MaxIdBytes},
        {"attachmentFileChecksum", B::MaxIdBytes},
        {"slaveChartChecksum", B::MaxIdBytes},
        {"encryptionKey", B::MaxKeyBytes},
        {"properties", B::MaxTextMessagePropertiesSize},
        {"chunkData", B::MaxMediaBytes},
        {"thumbnailImageData", B::MaxMediaBytes},
        {"userPictureData", B::MaxMediaBytes},
        {"cameraSnapshotImageData", B::MaxMediaBytes},
        {"screenVideoFrameData", B::MaxMediaBytes},
        {"serializedAudioFrame", B::MaxMediaBytes},
    };
    for (const Entry& entry : kBounds) {
        if (memberName == QLatin1String(entry.memberName))
            return entry.bound;
    }
    return B::MaxBytesLength;
}

QString clientInputBoundsViolation(const QString& memberName, const QByteArray& value)
{
    const qsizetype bound = byteFieldBound(memberName);
    if (value.size() > bound)
        return exceeded(memberName, value.size(), "bytes", bound);
    return {};
}

QString clientInputBoundsViolation(const QString& memberName, const SvcVideoFrame& value)
{
    // The limit applies to the sum over all layers, not to each layer on its own.
    qsizetype size = 0;
    for (const SvcVideoFrameLayer& layer : value.layers())
        size += layer.encodedData().size();
    if (size > ClientInputBounds::MaxMediaBytes)
        return exceeded(memberName, size, "bytes", ClientInputBounds::MaxMediaBytes);
    return {};
}

QString clientInputBoundsViolation(const QString& memberName, const TalmexVideoFrame& value)
{
    // Encoded and auxiliary data count together against the one media limit.
    const qsizetype size = value.encodedData().size() + value.auxiliaryData().size();
    if (size > ClientInputBounds::MaxMediaBytes)
        return exceeded(memberName, size, "bytes", ClientInputBounds::MaxMediaBytes);
    return {};
}

QString clientInputBoundsViolation(const QString& memberName, const QList<qint64>& value)
{
    return listLengthViolation(memberName, value.size());
}

QString clientInputBoundsViolation(const QString& memberName, const FlatSet<qint64>& value)
{
    return listLengthViolation(memberName, value.size());
}

QString clientInputBoundsViolation(const QString& memberName, const UserProperties& value)
{
    // Each of the four lists must stay within the list limit. Their entries and the eight single
    // fields add up to one character total for the whole profile.
    const QStringList* lists[] = {&value.m_phoneNumbers, &value.m_emailAddresses, &value.m_socialProfileUrls,
                                  &value.m_postalAddresses};
    qsizetype length = value.m_title.size() + value.m_firstName.size() + value.m_middleName.size()
        + value.m_lastName.size() + value.m_nickname.size() + value.m_jobTitle.size() + value.m_jobDepartment.size()
        + value.m_jobDescription.size();
    for (const QStringList* list : lists) {
        // A too-long list is reported before the total, and under the whole value's member name.
        if (QString violation = listLengthViolation(memberName, list->size()); !violation.isEmpty())
            return violation;
        for (const QString& item : *list)
            length += item.size();
    }
    if (length > ClientInputBounds::MaxUserProfileLength)
        return exceeded(memberName, length, "characters", ClientInputBounds::MaxUserProfileLength);
    return {};
}

QString clientInputBoundsViolation(const QString& memberName, const UsersToImport& value)
{
    // The record count is checked first, then the records in order, each with its five fields in
    // the listed order; the first violation found is returned.
    if (value.size() > ClientInputBounds::MaxUsersToImport)
        return exceeded(memberName, value.size(), "records", ClientInputBounds::MaxUsersToImport);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const UserToImport& record = value.at(i);
        // Violations name the field with its index, e.g. "users[2].password" for member "users".
        const QString prefix = QStringLiteral("%1[%2].").arg(memberName).arg(i);
        const QString violations[] = {
            clientInputBoundsViolation(prefix + QLatin1String("userName"), record.userName()),
            clientInputBoundsViolation(prefix + QLatin1String("password"), record.password()),
            clientInputBoundsViolation(prefix + QLatin1String("properties"), record.properties()),
            clientInputBoundsViolation(prefix + QLatin1String("memberRoomIds"), record.memberRoomIds()),
            clientInputBoundsViolation(prefix + QLatin1String("moderatorRoomIds"), record.moderatorRoomIds()),
        };
        for (const QString& violation : violations) {
            if (!violation.isEmpty())
                return violation;
        }
    }
    return {};
}

QString clientInputBoundsViolation(const NetworkMessage& message)
{
    // Message types without a registry entry are not checked and pass.
    if (const MessageClassInfo* info = MessageRegistry::find(message.type()))
        return info->boundsViolation(message);
    return {};
}

QString clientInputBoundsRefusal(const NetworkMessage& message)
{
    const QString violation = clientInputBoundsViolation(message);
    if (violation.isEmpty())
        return {};
    // Puts the message type's name in front of the violation sentence and adds a closing period.
    return QStringLiteral("%1 refused: %2.").arg(message.type().name(), violation);
}

} // namespace client_server_protocol
