/*
 * Writes one directory entry into the local user table, with a field mapping read once per object
 * (from the directory options, or handed in for a whole run). sync checks the name, refuses a
 * local account the directory did not make, builds the profile from the stored user overlaid with
 * the entry's mapped attributes, holds it to the client bounds, then creates or updates the user
 * and only afterwards its picture. The free functions serve every path from the directory: a
 * case-insensitive attribute lookup, the lower-cased local name of an entry, and the list of
 * attributes a search must ask for.
 */
#include "directory/DirectoryServerUserSynchronizerUtil.h"

#include "ClientInputBounds.h"
#include "PeerRecordLimiter.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "input_validators/UserNameInputValidator.h"
#include "options/DirectoryServerOptions.h"
#include "user/User.h"
#include "user/UserPicture.h"

#include <QDateTime>
#include <QDebug>

namespace {

// The date forms directories use: ISO 8601, RFC 2822, or the date part of a
// generalized time ("yyyyMMdd" followed by the time and zone).
QDate directoryDateOfBirth(const QByteArray& value)
{
    // Tried in this order, each only when the one before gave an invalid date: "19800115103000Z"
    // fails as ISO and as RFC 2822, and its first eight bytes give 15 January 1980. An empty value
    // fails all three and yields an invalid date.
    const QString text = QString::fromUtf8(value);
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(text, Qt::RFC2822Date);
    if (!date.isValid())
        date = QDate::fromString(QString::fromUtf8(value.left(8)), QStringLiteral("yyyyMMdd"));
    return date;
}

} // namespace

// Reads the directory options on every construction; a run that writes many users uses the other
// constructor with its mapping read once.
DirectoryServerUserSynchronizerUtil::DirectoryServerUserSynchronizerUtil(Engine* engine, const QString& userName,
                                                                         const QString& passwordHash,
                                                                         const QList<LdapAttribute>& attributes)
    : DirectoryServerUserSynchronizerUtil(engine,
                                          engine->serverPropertyEngine()->getDirectoryServerOptions().fieldMapping(),
                                          userName, passwordHash, attributes)
{
}

DirectoryServerUserSynchronizerUtil::DirectoryServerUserSynchronizerUtil(Engine* engine,
                                                                         const DirectoryFieldMapping& mapping,
                                                                         const QString& userName,
                                                                         const QString& passwordHash,
                                                                         const QList<LdapAttribute>& attributes)
    : m_engine(engine), m_mapping(mapping), m_userName(userName), m_passwordHash(passwordHash), m_attributes(attributes)
{
}

bool DirectoryServerUserSynchronizerUtil::sync()
{
    // Checked before anything is read or written, so an unacceptable name changes nothing locally.
    if (!UserNameInputValidator(nullptr).validate(m_userName).isValid()) {
        qWarning().noquote() << "Can't synchronize User from Directory Server due to unsupported Talmex user name "
                                "(validation failure), userName: "
                + m_userName;
        return false;
    }
    // The directory writes only accounts it made: a local account that has
    // the entry's name (an administrator made with the command line, a
    // self-registered user) is neither logged into nor changed.
    const User local = m_engine->userEngine()->getUserByUserName(m_userName);
    // A null local user means the name is free and a new user will be created; only an existing
    // non-directory account is refused.
    if (!local.isNull() && !local.properties().m_isUserFromDirectoryServer) {
        qWarning().noquote() << "Directory Server user not synchronized: the local account \"" + m_userName
                + "\" is not from the Directory Server; nothing of it is changed, and log-ins through the "
                  "Directory Server under that name are refused";
        return false;
    }
    // Built on the stored profile, so keys the mapping leaves unmapped keep whatever the local
    // user already has.
    const UserProperties properties = userPropertiesFromAttributes(local);
    const QString violation = client_server_protocol::clientInputBoundsViolation(QStringLiteral("profile"), properties);
    if (!violation.isEmpty()) {
        qWarning().noquote() << "Directory Server user not synchronized: the mapped fields of its entry go past the "
                                "bounds of a user's profile ("
                + violation + "), userName: " + m_userName;
        return false;
    }
    // A null result means the create failed; the picture is then left alone and the call reports
    // failure.
    const User synced = createOrUpdateUser(local, properties);
    if (synced.isNull())
        return false;
    updateUserPicture(synced);
    return true;
}

// Returns the first match in the entry's order, so a repeated attribute name only ever contributes
// its first occurrence.
LdapAttribute findLdapAttributeByName(const QList<LdapAttribute>& attributes, const QString& name)
{
    for (const LdapAttribute& attribute : attributes) {
        if (attribute.name().compare(name, Qt::CaseInsensitive) == 0)
            return attribute;
    }
    return LdapAttribute();
}

LdapAttribute DirectoryServerUserSynchronizerUtil::findAttribute(const QString& name) const
{
    return findLdapAttributeByName(m_attributes, name);
}

UserProperties DirectoryServerUserSynchronizerUtil::userPropertiesFromAttributes(const User& stored) const
{
    UserProperties properties = stored.properties();
    for (const UserPropertyKey key : UserPropertyKey::allValues()) {
        const QString attributeName = m_mapping.attributeName(key);
        // An unmapped key is skipped, keeping the stored value rather than clearing it.
        if (attributeName.isEmpty())
            continue;
        const QList<QByteArray> values = findAttribute(attributeName).values();
        // QList::value gives an empty array when the entry lacks the attribute, so a mapped text
        // field missing from the entry is set to empty on every run.
        const QByteArray first = values.value(0);
        const QString firstText = QString::fromUtf8(first);
        switch (key.value()) {
        case UserPropertyKey::Title: properties.m_title = firstText; break;
        case UserPropertyKey::FirstName: properties.m_firstName = firstText; break;
        case UserPropertyKey::MiddleName: properties.m_middleName = firstText; break;
        case UserPropertyKey::LastName: properties.m_lastName = firstText; break;
        case UserPropertyKey::Nickname: properties.m_nickname = firstText; break;
        case UserPropertyKey::JobTitle: properties.m_jobTitle = firstText; break;
        case UserPropertyKey::JobDepartment: properties.m_jobDepartment = firstText; break;
        case UserPropertyKey::JobDescription: properties.m_jobDescription = firstText; break;
        case UserPropertyKey::DateOfBirth: properties.m_dateOfBirth = directoryDateOfBirth(first); break;
        case UserPropertyKey::PhoneNumbers: properties.m_phoneNumbers = ldapValuesToStringList(values); break;
        case UserPropertyKey::SocialProfileUrls: properties.m_socialProfileUrls = ldapValuesToStringList(values); break;
        case UserPropertyKey::PostalAddresses: properties.m_postalAddresses = ldapValuesToStringList(values); break;
        // Only the first value is taken, although the attribute may hold several addresses.
        case UserPropertyKey::EmailAddresses: properties.setEmailAddress(firstText); break;
        default: break; // not profile text: the picture is handled on its own
        }
    }
    return properties;
}

User DirectoryServerUserSynchronizerUtil::createOrUpdateUser(const User& user, const UserProperties& properties)
{
    UserEngine* userEngine = m_engine->userEngine();
    // One timestamp serves as both creation and update time for a new user, and as update time
    // otherwise.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (user.isNull()) {
        qInfo().noquote() << "Creating User from Directory Server, userName: " + m_userName;
        UserProperties created = properties;
        created.m_isUserFromDirectoryServer = true;
        // A new directory user is always active, never an administrator, and carries the directory
        // flag, which is what later lets sync write it again.
        if (!userEngine->createUser(User(userEngine->nextUserId(), m_userName, m_passwordHash, UserStatus::Active,
                                         false, created, now, now)))
            return User();
        return userEngine->getUserByUserName(m_userName);
    }
    // An entry that has not changed costs this comparison only.
    if (user.passwordHash() == m_passwordHash && user.properties() == properties)
        return user;
    // Keeps the id, name, status, administrator flag and creation time; only the password hash,
    // profile and update time come from the entry, so a suspension made locally survives a sync.
    userEngine->updateUser(User(user.userId(), user.userName(), m_passwordHash, user.status(), user.isAdmin(),
                                properties, user.createdUtcMillis(), now));
    return userEngine->getUserByUserName(m_userName);
}

void DirectoryServerUserSynchronizerUtil::updateUserPicture(const User& user)
{
    const QString attributeName = m_mapping.attributeName(UserPropertyKey::UserAvatar);
    // With no picture attribute mapped, a stored picture is kept, not deleted.
    if (attributeName.isEmpty() || user.isNull())
        return;
    UserPictureEngine* pictureEngine = m_engine->userPictureEngine();
    const QByteArray imageData = findAttribute(attributeName).values().value(0);
    // Checked before the stored picture is read, so an oversized value neither replaces nor
    // deletes what is stored.
    if (imageData.size() > client_server_protocol::ClientInputBounds::MaxMediaBytes) {
        qWarning().noquote() << QStringLiteral("Directory Server user picture left as it was: the entry's %1 holds %2 "
                                               "bytes; at most %3 are allowed, userName: %4")
                                    .arg(PeerRecordLimiter::cut(attributeName, 256))
                                    .arg(imageData.size())
                                    .arg(client_server_protocol::ClientInputBounds::MaxMediaBytes)
                                    .arg(m_userName);
        return;
    }
    const UserPicture stored = pictureEngine->getUserPictureByUserId(user.userId());
    if (imageData.isEmpty()) {
        // Only a picture that exists is deleted: every run would otherwise
        // announce a deletion for every user without one.
        if (!stored.isNull())
            pictureEngine->deleteUserPicture(user.userId());
        return;
    }
    // Skips the write when the bytes are identical, so an unchanged picture costs one comparison
    // per run.
    if (!stored.isNull() && stored.imageData() == imageData)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The new picture gets default picture properties and the same time as created and updated.
    pictureEngine->setUserPicture(UserPicture(user.userId(), imageData, UserPictureProperties(), now, now));
}

QString directoryUserNameOf(const QList<LdapAttribute>& attributes, const QString& userNameAttribute)
{
    // Lower-casing makes "JDoe" and "jdoe" the same local account; an entry without the attribute
    // gives an empty name.
    return QString::fromUtf8(findLdapAttributeByName(attributes, userNameAttribute).values().value(0)).toLower();
}

QStringList directoryServerSearchAttributes(Engine* engine)
{
    const DirectoryServerOptions options = engine->serverPropertyEngine()->getDirectoryServerOptions();
    // The user-name attribute comes first, whether or not the mapping also names it, so every
    // search returns what directoryUserNameOf needs.
    QStringList attributes{options.attrNameForUserAuth()};
    for (const UserPropertyKey key : UserPropertyKey::allValues()) {
        const QString name = options.fieldMapping().attributeName(key);
        if (!name.isEmpty())
            attributes.append(name);
    }
    return attributes;
}
