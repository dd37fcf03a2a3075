/*
 * Opens one LDAP connection using the host, port and SSL setting read from the directory options
 * at construction. It binds with the given DN and password once the client reports Connected. The
 * state handler only logs the other states and neither retries nor closes the client.
 */
#include "directory/DirectoryServerSession.h"

#include "LdapClient.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "options/DirectoryServerOptions.h"

#include <QDebug>

DirectoryServerSession::DirectoryServerSession(Engine* engine, const QString& bindDn, const QString& password,
                                               QObject* parent)
    : QObject(parent), m_engine(engine), m_bindDn(bindDn), m_password(password), m_client(LdapClient::create(this))
{
    // Connected before the client's connect call, so even the first state change reaches this
    // handler.
    QObject::connect(m_client, &LdapClient::stateChanged, this, &DirectoryServerSession::onClientStateChanged);
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->getDirectoryServerOptions();
    m_client->connect(options.hostPort().host(), options.hostPort().port(), options.isSslEnabled());
}

void DirectoryServerSession::onClientStateChanged()
{
    switch (m_client->state()) {
    case LdapClient::Disconnected:
    case LdapClient::ConnectionFailed:
        qDebug().noquote() << "Directory Server communication failure, DN: " + m_bindDn;
        return;
    case LdapClient::Connected:
        qDebug().noquote() << "Directory Server binding, DN: " + m_bindDn;
        // The bind is sent from inside the state handler; its success or refusal is then handled
        // as the Bound or BindRefused state below.
        m_client->bind(m_bindDn, m_password);
        return;
    case LdapClient::Bound:
        qDebug().noquote() << "Directory Server binding success, DN: " + m_bindDn;
        return;
    case LdapClient::BindRefused:
        qWarning().noquote() << "Directory Server binding failure, DN: " + m_bindDn;
        return;
    default:
        // A state outside the cases above is only logged as a warning.
        qWarning() << "Unhandled case:" << m_client->state();
        return;
    }
}
