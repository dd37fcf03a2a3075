/*
 * Loads the fill configuration from a JSON file. The file is read under a byte bound and parsed,
 * and its keys become directory lists resolved against the file's own folder and counts accepted
 * only as whole 32-bit numbers. A failure to read or parse is logged and leaves out untouched.
 * Missing or malformed keys do not fail the load; they give empty lists or 0. toString renders
 * every field for the debug line written after each successful load.
 */
#include "impl/TestDataFillerConfig.h"

#include "impl/FillerFiles.h"
#include "prime/ToStringBuilder.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace initial_data_filler_impl {

namespace {

// A whole number within 32 bits; anything else (missing, text, fraction,
// out of range) gives 0.
int configCount(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // JSON numbers are doubles, so the type is checked first; a string such as "10" gives 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // For example, 2.5 differs from its truncation and gives 0, 3e9 is above the int maximum and
    // gives 0, and -5 is kept as -5.
    if (number != std::trunc(number) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return 0;
    return int(number);
}

} // namespace

bool TestDataFillerConfig::fromJsonConfigFile(const QString& filePath, TestDataFillerConfig* out)
{
    QByteArray bytes;
    if (!readRegularFile(filePath, kMaxConfigFileBytes, &bytes)) {
        // readRegularFile has already logged the reason; this line adds that the file was meant as
        // the config.
        qCritical() << "Cannot read config file:" << filePath;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A parse error is logged with its message and the byte offset where parsing failed.
    if (parseError.error != QJsonParseError::NoError) {
        qCritical().noquote() << QStringLiteral("Json parse error: %1 at offset %2 of the config file %3")
                                     .arg(parseError.errorString())
                                     .arg(parseError.offset)
                                     .arg(filePath);
        return false;
    }
    // When the top level is an array, object() gives an empty object, so every directory list is
    // empty and every count is 0.
    const QJsonObject object = document.object();
    // Relative directories in the file are therefore resolved against the file's folder, not the
    // working directory.
    const QString configDirPath = QFileInfo(filePath).absolutePath();

    TestDataFillerConfig config;
    config.m_charactersDirs = dirsFromJsonValue(configDirPath, object.value(QStringLiteral("characters_dirs")));
    config.m_publicRoomNamesDirs =
        dirsFromJsonValue(configDirPath, object.value(QStringLiteral("public_room_names_dirs")));
    config.m_textsDirs = dirsFromJsonValue(configDirPath, object.value(QStringLiteral("texts_dirs")));
    config.m_attachmentsDirs = dirsFromJsonValue(configDirPath, object.value(QStringLiteral("attachments_dirs")));
    config.m_totalNumberOfUsers = configCount(object, QStringLiteral("total_number_of_users"));
    config.m_minUsersInPublicRoom = configCount(object, QStringLiteral("min_users_in_public_room"));
    config.m_maxUsersInPublicRoom = configCount(object, QStringLiteral("max_users_in_public_room"));
    config.m_numberOfPrivateRoomsPerUser = configCount(object, QStringLiteral("number_of_private_rooms_per_user"));
    config.m_totalNumberOfPublicRooms = configCount(object, QStringLiteral("total_number_of_public_rooms"));
    config.m_totalNumberOfTextMessages = configCount(object, QStringLiteral("total_number_of_text_messages"));
    config.m_totalNumberOfAttachments = configCount(object, QStringLiteral("total_number_of_attachments"));
    qDebug() << config.toString();
    *out = config;
    return true;
}

// A value that is not an array gives no directories. Each element is appended to the config folder
// after a "/", so "texts" in a file at /etc/fill/config.json gives /etc/fill/texts.
QStringList TestDataFillerConfig::dirsFromJsonValue(const QString& configDirPath, const QJsonValue& value)
{
    QStringList dirs;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        dirs.append(configDirPath + QStringLiteral("/") + element.toString());
    return dirs;
}

QString TestDataFillerConfig::toString() const
{
    // Each directory list is joined with ", " into a single field of the builder.
    const QString separator = QStringLiteral(", ");
    ToStringBuilder builder(QStringLiteral("TestDataFillerConfig"));
    builder.add(QStringLiteral("m_charactersDirs"), m_charactersDirs.join(separator));
    builder.add(QStringLiteral("m_publicRoomNamesDirs"), m_publicRoomNamesDirs.join(separator));
    builder.add(QStringLiteral("m_textsDirs"), m_textsDirs.join(separator));
    builder.add(QStringLiteral("m_attachmentsDirs"), m_attachmentsDirs.join(separator));
    builder.add(QStringLiteral("m_totalNumberOfUsers"), m_totalNumberOfUsers);
    builder.add(QStringLiteral("m_minUsersInPublicRoom"), m_minUsersInPublicRoom);
    builder.add(QStringLiteral("m_maxUsersInPublicRoom"), m_maxUsersInPublicRoom);
    builder.add(QStringLiteral("m_numberOfPrivateRoomsPerUser"), m_numberOfPrivateRoomsPerUser);
    builder.add(QStringLiteral("m_totalNumberOfPublicRooms"), m_totalNumberOfPublicRooms);
    builder.add(QStringLiteral("m_totalNumberOfTextMessages"), m_totalNumberOfTextMessages);
    builder.add(QStringLiteral("m_totalNumberOfAttachments"), m_totalNumberOfAttachments);
    return builder.toString();
}

} // namespace initial_data_filler_impl
