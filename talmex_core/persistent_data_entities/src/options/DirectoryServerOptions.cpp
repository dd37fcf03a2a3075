/*
 * Builds directory server option records and forwards their byte form, reading and debug text to
 * OptionRecordCodec, which walks the members listed in visitMembers.
 */
#include "options/DirectoryServerOptions.h"

#include "options/OptionRecordCodec.h"

DirectoryServerOptions::DirectoryServerOptions(bool isDirectoryServerEnabled, const HostPort& hostPort,
                                               bool isSslEnabled, const QString& adminDn,
                                               const QString& adminPassword, const QString& baseDnForUserAuth,
                                               const QString& attrNameForUserAuth, bool isUserSyncEnabled,
                                               qint64 userSyncIntervalInMillis,
                                               const DirectoryFieldMapping& fieldMapping)
    : m_isNull(false),
      m_isDirectoryServerEnabled(isDirectoryServerEnabled),
      m_hostPort(hostPort),
      m_isSslEnabled(isSslEnabled),
      m_adminDn(adminDn),
      m_adminPassword(adminPassword),
      m_baseDnForUserAuth(baseDnForUserAuth),
      m_attrNameForUserAuth(attrNameForUserAuth),
      m_isUserSyncEnabled(isUserSyncEnabled),
      m_userSyncIntervalInMillis(userSyncIntervalInMillis),
      m_fieldMapping(fieldMapping)
{
}

const DirectoryServerOptions& DirectoryServerOptions::defaultOptions()
{
    // Created once on first use: directory off, no host, port 636, SSL on, no credentials, user
    // sync on every 3600000 ms (one hour), and the default field mapping.
    static const DirectoryServerOptions options(false, HostPort(QString(), 636), true, QString(), QString(),
                                                QString(), QString(), true, 3600000,
                                                DirectoryFieldMapping::defaultMapping());
    return options;
}

DirectoryServerOptions DirectoryServerOptions::fromByteArray(const QByteArray& bytes)
{
    // Empty bytes give the null record; bad bytes log an error and also give the null record.
    return OptionRecordCodec::fromByteArray<DirectoryServerOptions>(bytes);
}

QByteArray DirectoryServerOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString DirectoryServerOptions::toString() const
{
    // The password appears only as its length in this text.
    return OptionRecordCodec::toString(*this, "DirectoryServerOptions::toString");
}
