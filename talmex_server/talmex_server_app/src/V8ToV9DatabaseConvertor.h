#pragma once

#include <QSqlDatabase>

class QByteArray;
class QString;
class TextMessageProperties;
class TextMessageType;
class UserProperties;

// Converts the version 8 database file of a storage directory into the
// version 9 file, once: all tables in one transaction, the older file left as
// it is. Uses Qt's SQL module, which nothing else in the server does.
class V8ToV9DatabaseConvertor {
public:
    V8ToV9DatabaseConvertor() = default;
    V8ToV9DatabaseConvertor(const V8ToV9DatabaseConvertor&) = delete;
    V8ToV9DatabaseConvertor& operator=(const V8ToV9DatabaseConvertor&) = delete;

    // True when there was nothing to convert or the conversion succeeded; false
    // after a logged failure, in which case no version 9 file is left.
    bool tryToConvertIfNotExists(const QString& storageDir);

    // Readers of the older byte forms; they never fail, trouble is logged as a
    // warning and the entry concerned is skipped.
    static UserProperties userPropsFromSerializedProfileFields(const QByteArray& serialized);
    static void processSerializedTextMessageMetadata(const QByteArray& serialized, TextMessageType* type,
                                                     TextMessageProperties* properties);
    static void processSerializedTextMessageMetadataProperties(const QByteArray& serialized,
                                                               TextMessageProperties* properties);

private:
    void createTables();
    void convertTables();
    void convertIdCounterTable();
    void convertRoomTable();
    void convertUserTable();
    void convertUserToRoomRelationTable();
    void convertUserPictureTable();
    void convertTextMessageTable();
    void convertAttachmentTable();
    void convertAttachmentDownloadTaskTable();
    void convertAttachmentUploadTaskTable();
    void convertLocalDataItemTable();
    void convertServerPropertyTable();
    void closeDatabases();

    QSqlDatabase m_v8Database;
    QSqlDatabase m_v9Database;
};
