#pragma once

#include <QString>
#include <QStringList>

class QJsonValue;

namespace initial_data_filler_impl {

// What a configured test-data fill makes: the source directories of its
// material and the amounts. Read from a JSON object whose directory entries
// are relative to the folder of the file.
class TestDataFillerConfig {
public:
    TestDataFillerConfig() = default;

    // Loads the file at the absolute path into out. A file that cannot be
    // read or is not valid JSON logs why (critical) and gives false.
    static bool fromJsonConfigFile(const QString& filePath, TestDataFillerConfig* out);

    QString toString() const;

    const QStringList& charactersDirs() const { return m_charactersDirs; }
    const QStringList& publicRoomNamesDirs() const { return m_publicRoomNamesDirs; }
    const QStringList& textsDirs() const { return m_textsDirs; }
    const QStringList& attachmentsDirs() const { return m_attachmentsDirs; }
    int totalNumberOfUsers() const { return m_totalNumberOfUsers; }
    int minUsersInPublicRoom() const { return m_minUsersInPublicRoom; }
    int maxUsersInPublicRoom() const { return m_maxUsersInPublicRoom; }
    int numberOfPrivateRoomsPerUser() const { return m_numberOfPrivateRoomsPerUser; }
    int totalNumberOfPublicRooms() const { return m_totalNumberOfPublicRooms; }
    int totalNumberOfTextMessages() const { return m_totalNumberOfTextMessages; }
    int totalNumberOfAttachments() const { return m_totalNumberOfAttachments; }

private:
    static QStringList dirsFromJsonValue(const QString& configDirPath, const QJsonValue& value);

    QStringList m_charactersDirs;
    QStringList m_publicRoomNamesDirs;
    QStringList m_textsDirs;
    QStringList m_attachmentsDirs;
    int m_totalNumberOfUsers = 0;
    int m_minUsersInPublicRoom = 0;
    int m_maxUsersInPublicRoom = 0;
    int m_numberOfPrivateRoomsPerUser = 0;
    int m_totalNumberOfPublicRooms = 0;
    int m_totalNumberOfTextMessages = 0;
    int m_totalNumberOfAttachments = 0;
};

} // namespace initial_data_filler_impl
