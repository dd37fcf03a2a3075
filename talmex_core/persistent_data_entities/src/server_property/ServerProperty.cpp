/*
 * Holds one server setting as a type plus the bytes of its value. A property is built either from
 * a typed record's own encoding or from a stored row, which fromTypeAndData re-encodes with the
 * type's current writer. A table of per-type handlers, searched by findHandling, pairs each known
 * type with its re-encoder and its print routine. Both fromTypeAndData and toString go through
 * that table, so a type with no entry cannot be built from a row and prints only its name and data
 * size. Typed accessors decode the bytes only when the stored type matches. The three basic
 * permission accessors also merge their result over an all-Granted layer.
 */
#include "server_property/ServerProperty.h"

#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/GlobalPermissionsLayers.h"
#include "permissions/RoomPermissions.h"
#include "permissions/RoomPermissionsLayers.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "web_api/WebApiAccessTokens.h"

#include <QDebug>

namespace {

// Re-encodes an option record with the current writer. When the stored bytes
// cannot be read the record's null value takes their place; that silently
// overrides a stored setting, so it is logged.
template <typename Record>
QByteArray reencodeOptions(ServerPropertyType type, const QByteArray& data)
{
    // fromByteArray gives the record that later code will see; toByteArray then yields the current
    // writer's form of it, which becomes the property's data.
    const Record record = Record::fromByteArray(data);
    const QByteArray bytes = record.toByteArray();
    // The log fires only when the decoded record is null and its encoding differs from the input.
    // Stored bytes that already are the null record's encoding pass without a log line.
    if (record.isNull() && bytes != data)
        qCritical() << "Unreadable server property replaced by its null value:" << type.name();
    return bytes;
}

// Permission sets go straight through a decode and re-encode, without the null check and log that
// option records get.
template <typename Permissions>
QByteArray reencodePermissions(ServerPropertyType, const QByteArray& data)
{
    return Permissions::fromByteArray(data).toByteArray();
}

// What each known type does with its data: how a stored form is re-encoded,
// and how the property prints.
struct TypeHandling {
    // Key that findHandling compares with the property's type value.
    ServerPropertyType::Value type;
    // Turns stored bytes into the bytes the property keeps. The type is passed only so that a log
    // line can name it.
    QByteArray (*reencode)(ServerPropertyType, const QByteArray&);
    // Field name that toString prints before the text; it spells out the accessor expression that
    // produced the text.
    const char* label;
    // Renders the property through its typed accessor, so the printed form is the decoded value
    // rather than raw bytes.
    QString (*text)(const ServerProperty&);
};

// Undefined has no entry; fromTypeAndData rejects it before any lookup. TalmexServerId keeps its
// bytes unchanged because it has no record format to re-encode through. The search returns the
// first match, so an entry listed twice for one type would shadow the later one.
const TypeHandling kTypeHandlings[] = {
    {ServerPropertyType::BasicGlobalPermissions, reencodePermissions<GlobalPermissions>,
     "toBasicGlobalPermissions().toString()",
     [](const ServerProperty& p) { return p.toBasicGlobalPermissions().toString(); }},
    {ServerPropertyType::WebApiAccessTokens,
     [](ServerPropertyType, const QByteArray& data) { return WebApiAccessTokens::fromByteArray(data).toByteArray(); },
     "toWebApiAccessTokens().toString()",
     [](const ServerProperty& p) { return p.toWebApiAccessTokens().toString(); }},
    {ServerPropertyType::BasicPublicRoomPermissions, reencodePermissions<RoomPermissions>,
     "toBasicPublicRoomPermissions().toString()",
     [](const ServerProperty& p) { return p.toBasicPublicRoomPermissions().toString(); }},
    {ServerPropertyType::BasicPrivateRoomPermissions, reencodePermissions<RoomPermissions>,
     "toBasicPrivateRoomPermissions().toString()",
     [](const ServerProperty& p) { return p.toBasicPrivateRoomPermissions().toString(); }},
    {ServerPropertyType::ServerSslOptions, reencodeOptions<ServerSslOptions>, "toServerSslOptions().toString()",
     [](const ServerProperty& p) { return p.toServerSslOptions().toString(); }},
    {ServerPropertyType::PushNotificationOptions, reencodeOptions<PushNotificationOptions>,
     "toPushNotificationOptions().toString()",
     [](const ServerProperty& p) { return p.toPushNotificationOptions().toString(); }},
    {ServerPropertyType::DirectoryServerOptions, reencodeOptions<DirectoryServerOptions>,
     "toDirectoryServerOptions().toString()",
     [](const ServerProperty& p) { return p.toDirectoryServerOptions().toString(); }},
    {ServerPropertyType::SmtpServerOptions, reencodeOptions<SmtpServerOptions>, "toSmtpServerOptions().toString()",
     [](const ServerProperty& p) { return p.toSmtpServerOptions().toString(); }},
    {ServerPropertyType::UserSelfRegistrationOptions, reencodeOptions<UserSelfRegistrationOptions>,
     "toUserSelfRegistrationOptions().toString()",
     [](const ServerProperty& p) { return p.toUserSelfRegistrationOptions().toString(); }},
    {ServerPropertyType::TalmexServerId, [](ServerPropertyType, const QByteArray& data) { return data; },
     "QString(toTalmexServerId().toHex())",
     [](const ServerProperty& p) { return QString::fromLatin1(p.toTalmexServerId().toHex()); }},
    {ServerPropertyType::SelfSignedSslCertificateOptions, reencodeOptions<SelfSignedSslCertificateOptions>,
     "toSelfSignedSslCertificateOptions().toString()",
     [](const ServerProperty& p) { return p.toSelfSignedSslCertificateOptions().toString(); }},
};

// Linear scan over the static table. The returned pointer stays valid for the program's lifetime.
// It is nullptr for Undefined and for any value with no entry.
const TypeHandling* findHandling(ServerPropertyType type)
{
    for (const TypeHandling& handling : kTypeHandlings) {
        if (handling.type == type.value())
            return &handling;
    }
    return nullptr;
}

} // namespace

// The only constructor that clears m_isNull. A default-constructed property stays null, with an
// Undefined type and empty data.
ServerProperty::ServerProperty(ServerPropertyType type, const QByteArray& data)
    : m_isNull(false), m_type(type), m_data(data)
{
}

ServerProperty ServerProperty::fromTypeAndData(ServerPropertyType type, const QByteArray& data)
{
    // Undefined is rejected quietly. Only a defined type that has no handler gets the log line
    // below.
    if (type == ServerPropertyType::Undefined)
        return ServerProperty();
    const TypeHandling* handling = findHandling(type);
    if (!handling) {
        qCritical() << "Unhandled:" << type.name();
        return ServerProperty();
    }
    // The data is stored in the current writer's encoding, the same form the from* factories
    // store. For example, a SmtpServerOptions row ends up holding
    // SmtpServerOptions::fromByteArray(data).toByteArray().
    return ServerProperty(type, handling->reencode(type, data));
}

ServerProperty ServerProperty::fromBasicGlobalPermissions(const GlobalPermissions& permissions)
{
    // The factories take the record's encoding as it is, without the decode round trip that
    // fromTypeAndData does.
    return ServerProperty(ServerPropertyType::BasicGlobalPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromWebApiAccessTokens(const WebApiAccessTokens& tokens)
{
    return ServerProperty(ServerPropertyType::WebApiAccessTokens, tokens.toByteArray());
}

ServerProperty ServerProperty::fromBasicPublicRoomPermissions(const RoomPermissions& permissions)
{
    return ServerProperty(ServerPropertyType::BasicPublicRoomPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromBasicPrivateRoomPermissions(const RoomPermissions& permissions)
{
    return ServerProperty(ServerPropertyType::BasicPrivateRoomPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromServerSslOptions(const ServerSslOptions& options)
{
    return ServerProperty(ServerPropertyType::ServerSslOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromPushNotificationOptions(const PushNotificationOptions& options)
{
    return ServerProperty(ServerPropertyType::PushNotificationOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromDirectoryServerOptions(const DirectoryServerOptions& options)
{
    return ServerProperty(ServerPropertyType::DirectoryServerOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromSmtpServerOptions(const SmtpServerOptions& options)
{
    return ServerProperty(ServerPropertyType::SmtpServerOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options)
{
    return ServerProperty(ServerPropertyType::UserSelfRegistrationOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromTalmexServerId(const QByteArray& serverId)
{
    // The id is stored raw and is not checked. An empty id still gives a non-null property with
    // empty data.
    return ServerProperty(ServerPropertyType::TalmexServerId, serverId);
}

ServerProperty ServerProperty::fromSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options)
{
    return ServerProperty(ServerPropertyType::SelfSignedSslCertificateOptions, options.toByteArray());
}

template <typename Record>
Record ServerProperty::decodeIf(ServerPropertyType::Value type) const
{
    // A type mismatch yields a default-constructed Record instead of decoding another type's
    // bytes. A null property has the Undefined type, so it always mismatches here. For example,
    // toSmtpServerOptions on a PushNotificationOptions property returns SmtpServerOptions().
    if (m_type.value() != type)
        return Record();
    return Record::fromByteArray(m_data);
}

namespace {

// A stored basic set merged over all Granted: what the stored set leaves
// Inherited is Granted.
GlobalPermissions mergedOverAllGranted(const GlobalPermissions& stored)
{
    // The all-Granted base is added first and the stored set second. That ordering is what lets
    // the stored set's non-Inherited rights prevail in merged().
    GlobalPermissionsLayers layers;
    layers.addLayer(GlobalPermissions::allGranted());
    layers.addLayer(stored);
    return layers.merged();
}

RoomPermissions mergedOverAllGranted(const RoomPermissions& stored)
{
    RoomPermissionsLayers layers;
    layers.addLayer(RoomPermissions::allGranted(), false);
    layers.addLayer(stored, false);
    return layers.merged();
}

} // namespace

GlobalPermissions ServerProperty::toBasicGlobalPermissions() const
{
    // A null property skips decoding and merging and gives all-Granted directly.
    if (m_isNull)
        return GlobalPermissions::allGranted();
    // A non-null property of another type decodes to a default-constructed set, which is then
    // merged the same way.
    return mergedOverAllGranted(
        decodeIf<GlobalPermissions>(ServerPropertyType::BasicGlobalPermissions));
}

WebApiAccessTokens ServerProperty::toWebApiAccessTokens() const
{
    return decodeIf<WebApiAccessTokens>(ServerPropertyType::WebApiAccessTokens);
}

RoomPermissions ServerProperty::toBasicPublicRoomPermissions() const
{
    if (m_isNull)
        return RoomPermissions::allGranted();
    return mergedOverAllGranted(
        decodeIf<RoomPermissions>(ServerPropertyType::BasicPublicRoomPermissions));
}

RoomPermissions ServerProperty::toBasicPrivateRoomPermissions() const
{
    if (m_isNull)
        return RoomPermissions::allGranted();
    return mergedOverAllGranted(
        decodeIf<RoomPermissions>(ServerPropertyType::BasicPrivateRoomPermissions));
}

ServerSslOptions ServerProperty::toServerSslOptions() const
{
    return decodeIf<ServerSslOptions>(ServerPropertyType::ServerSslOptions);
}

PushNotificationOptions ServerProperty::toPushNotificationOptions() const
{
    return decodeIf<PushNotificationOptions>(ServerPropertyType::PushNotificationOptions);
}

DirectoryServerOptions ServerProperty::toDirectoryServerOptions() const
{
    return decodeIf<DirectoryServerOptions>(ServerPropertyType::DirectoryServerOptions);
}

SmtpServerOptions ServerProperty::toSmtpServerOptions() const
{
    return decodeIf<SmtpServerOptions>(ServerPropertyType::SmtpServerOptions);
}

UserSelfRegistrationOptions ServerProperty::toUserSelfRegistrationOptions() const
{
    return decodeIf<UserSelfRegistrationOptions>(ServerPropertyType::UserSelfRegistrationOptions);
}

QByteArray ServerProperty::toTalmexServerId() const
{
    // Returns the raw stored bytes on a type match; any other property, null ones included, gives
    // an empty array.
    return m_type == ServerPropertyType::TalmexServerId ? m_data : QByteArray();
}

SelfSignedSslCertificateOptions ServerProperty::toSelfSignedSslCertificateOptions() const
{
    return decodeIf<SelfSignedSslCertificateOptions>(ServerPropertyType::SelfSignedSslCertificateOptions);
}

QString ServerProperty::toString() const
{
    // The class name is cut out of the full method name string, so the output is labelled by
    // class.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("ServerProperty::toString")),
                            QString());
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_type"), m_type.name());
    // Known types print their decoded value under the handler's label. Any other type, including
    // the Undefined type of a null property, prints its name and the data size.
    if (const TypeHandling* handling = findHandling(m_type)) {
        builder.add(QString::fromLatin1(handling->label), handling->text(*this));
    } else {
        builder.add(QStringLiteral("m_type.name()"), m_type.name());
        // Only the length of the unhandled bytes is printed, never the bytes themselves.
        builder.add(QStringLiteral("m_data.size()"), QString::number(m_data.size()));
    }
    return builder.toString();
}
