#pragma once

#include <QString>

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
    // Records of one user import (each bounded as a created user and its
    // profile are, its room id lists as lists).
    static constexpr qsizetype MaxUsersToImport = 10000;
};

// Why a message from a client exceeds ClientInputBounds, naming the member,
// what it holds and the bound ("text holds 1000001 characters; at most
// 1000000 are allowed"); empty when it keeps within them.
QString clientInputBoundsViolation(const NetworkMessage& message);

} // namespace client_server_protocol
