#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real OpenLDAP slapd for tests: a throwaway configuration, a test
// certificate made with the openssl command, and the given LDIF loaded into
// an mdb database, all in a temporary folder; it listens on two free loopback
// ports, ldap:// and ldaps://, and is stopped by stop() or the destructor.
//
// The directory has the suffix dc=example,dc=org, the root DN
// cn=admin,dc=example,dc=org with the password "secret", and a schema with the
// two attributes the default field mapping needs beyond inetOrgPerson
// (department and thumbnailPhoto, on the auxiliary class talmexTestPerson).
// cn=reader,dc=example,dc=org (password "reader") may read everything but
// gets at most one entry per search. cn=limited,dc=example,dc=org (password
// "limited") may make no unindexed search: slapd answers every search of it
// on an attribute without an index (uid among them) with adminLimitExceeded.
class SlapdServer {
public:
    static constexpr const char* kBaseDn = "dc=example,dc=org";
    static constexpr const char* kAdminDn = "cn=admin,dc=example,dc=org";
    static constexpr const char* kAdminPassword = "secret";
    static constexpr const char* kReaderDn = "cn=reader,dc=example,dc=org";
    static constexpr const char* kReaderPassword = "reader";
    static constexpr const char* kLimitedDn = "cn=limited,dc=example,dc=org";
    static constexpr const char* kLimitedPassword = "limited";

    SlapdServer() = default;
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    // The base entries (the suffix, ou=people and the reader) are always
    // loaded; ldif adds more. False with errorText() on any failure.
    bool start(const QString& ldif = QString());
    void stop();

    // Runs ldapmodify as the root DN over ldap://, with ManageDsaIT.
    bool modify(const QString& ldif);

    quint16 ldapPort() const { return m_ldapPort; }
    quint16 ldapsPort() const { return m_ldapsPort; }
    const QString& errorText() const { return m_errorText; }

private:
    bool launch();
    // The key and certificate of the ldaps:// listener, into the folder.
    bool writeTlsFiles(const QString& dir);
    bool run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray());

    QTemporaryDir m_dir;
    QProcess m_slapd;
    quint16 m_ldapPort = 0;
    quint16 m_ldapsPort = 0;
    QString m_errorText;
};
