/*
 * Option record for the directory server whose member list in visitMembers drives storage, loading
 * and printing through OptionRecordCodec. Member order there is the byte layout, so reordering or
 * inserting a member changes what stored bytes decode to.
 */
#pragma once

#include "prime/HostPort.h"
#include "options/DirectoryFieldMapping.h"

#include <QByteArray>
#include <QString>

// The directory server (LDAP) used for log-in and for synchronising users. The
// null record is written as, and read back from, empty bytes.
class DirectoryServerOptions {
public:
    // Makes the null record encode as empty bytes and empty bytes decode as the null record.
    static constexpr bool kIsEmptyFormNull = true;

    DirectoryServerOptions() = default;
    DirectoryServerOptions(bool isDirectoryServerEnabled, const HostPort& hostPort, bool isSslEnabled,
                           const QString& adminDn, const QString& adminPassword, const QString& baseDnForUserAuth,
                           const QString& attrNameForUserAuth, bool isUserSyncEnabled,
                           qint64 userSyncIntervalInMillis, const DirectoryFieldMapping& fieldMapping);

    static const DirectoryServerOptions& defaultOptions();
    static DirectoryServerOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    bool isDirectoryServerEnabled() const { return m_isDirectoryServerEnabled; }
    const HostPort& hostPort() const { return m_hostPort; }
    bool isSslEnabled() const { return m_isSslEnabled; }
    const QString& adminDn() const { return m_adminDn; }
    const QString& adminPassword() const { return m_adminPassword; }
    const QString& baseDnForUserAuth() const { return m_baseDnForUserAuth; }
    const QString& attrNameForUserAuth() const { return m_attrNameForUserAuth; }
    bool isUserSyncEnabled() const { return m_isUserSyncEnabled; }
    qint64 userSyncIntervalInMillis() const { return m_userSyncIntervalInMillis; }
    const DirectoryFieldMapping& fieldMapping() const { return m_fieldMapping; }

private:
    // Lets the codec read the private members and set them, m_isNull included, when decoding.
    friend struct OptionRecordCodec;

    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_isDirectoryServerEnabled", self.m_isDirectoryServerEnabled);
        // Written as two values, host string then port as quint16.
        visitor.field("m_hostPort.toString()", self.m_hostPort);
        visitor.field("m_isSslEnabled", self.m_isSslEnabled);
        visitor.field("m_adminDn", self.m_adminDn);
        // sizeOnly hides the password only in debug text; the writer and reader still store and
        // load it in full.
        visitor.sizeOnly("m_adminPassword", self.m_adminPassword);
        visitor.field("m_baseDnForUserAuth", self.m_baseDnForUserAuth);
        visitor.field("m_attrNameForUserAuth", self.m_attrNameForUserAuth);
        visitor.field("m_isUserSyncEnabled", self.m_isUserSyncEnabled);
        visitor.field("m_userSyncIntervalInMillis", self.m_userSyncIntervalInMillis);
        // The mapping is nested as one byte array holding its own key and name pairs.
        visitor.field("m_fieldMapping.toString()", self.m_fieldMapping);
    }

    // Not visited, so never stored; the codec sets it false after a clean read.
    bool m_isNull = true;
    bool m_isDirectoryServerEnabled = false;
    HostPort m_hostPort;
    bool m_isSslEnabled = false;
    QString m_adminDn;
    QString m_adminPassword;
    QString m_baseDnForUserAuth;
    QString m_attrNameForUserAuth;
    bool m_isUserSyncEnabled = false;
    // Milliseconds between user synchronisations, for example 3600000 for hourly in the defaults.
    qint64 m_userSyncIntervalInMillis = 0;
    DirectoryFieldMapping m_fieldMapping;
};
