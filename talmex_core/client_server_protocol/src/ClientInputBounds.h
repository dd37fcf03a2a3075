#pragma once

#include <QList>
#include <QString>

class UserProperties;

namespace client_server_protocol {

class NetworkMessage;

// How much of each kind a client may put into one message. Chosen so that
// every response and event that carries what a client made (a text message
// with its attachments, a room, a file name) fits one frame
// (NetworkMessage::MaxFrameDataLength) with room to spare; the README lists
// them for client writers.
struct ClientInputBounds {
    // Characters of the text of a text message (UTF-8 on the wire: at most
    // 3 MB).
    static constexpr qsizetype MaxTextMessageTextLength = 1000000;
    // Bytes of a text message's properties.
    static constexpr qsizetype MaxTextMessagePropertiesSize = 1024 * 1024;
    // Characters of a name: a file name, a room name, a user name.
    static constexpr qsizetype MaxNameLength = 1024;
    // Characters of any other string a client sends (a search phrase, an
    // e-mail address, a password, a device token, a crash report).
    static constexpr qsizetype MaxStringLength = 64 * 1024;
    // Characters of all the strings of a user's profile fields together
    // (names, titles, job, phone numbers, addresses), with at most
    // MaxListLength entries in each of its lists.
    static constexpr qsizetype MaxUserProfileLength = 64 * 1024;
    // Entries of one id list (and of any other list of numbers or strings)
    // in one message, as the listing limits.
    static constexpr qsizetype MaxListLength = 1000;
    // Bytes of an id or a checksum a client sends as bytes (a call id, a
    // session id or its hash, a checksum).
    static constexpr qsizetype MaxIdBytes = 256;
    // Bytes of a key a client hands over (the push encryption key).
    static constexpr qsizetype MaxKeyBytes = 4 * 1024;
    // Bytes of a picture, a thumbnail, a camera snapshot, a video or audio
    // frame, an attachment's chunk: what one frame can carry.
    static constexpr qsizetype MaxMediaBytes = 8 * 1024 * 1024;
    // Bytes of any other byte field (remote-control input).
    static constexpr qsizetype MaxBytesLength = 64 * 1024;
    // Records of one user import (each bounded as a created user and its
    // profile are, its room id lists as lists).
    static constexpr qsizetype MaxUsersToImport = 10000;
};

// The bound of a byte field of a client's message, by the member's name:
// the table in ClientInputBounds.cpp, MaxBytesLength for any other name.
qsizetype byteFieldBound(const QString& memberName);

// Why a message from a client exceeds ClientInputBounds, naming the member,
// what it holds and the bound ("text holds 1000001 characters; at most
// 1000000 are allowed"); empty when it keeps within them.
QString clientInputBoundsViolation(const NetworkMessage& message);
// The same for one list of ids named memberName.
QString clientInputBoundsViolation(const QString& memberName, const QList<qint64>& value);
// The same for a user's profile fields named memberName (a profile from any
// source is held to the bounds of a client's).
QString clientInputBoundsViolation(const QString& memberName, const UserProperties& value);

// The refusal of a message beyond the bounds, as every road words it
// ("CreateTextMessage refused: text holds ..."); empty when it keeps within
// them.
QString clientInputBoundsRefusal(const NetworkMessage& message);

} // namespace client_server_protocol
