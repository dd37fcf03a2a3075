/*
 * Gives each session a random 40-hex-digit id and the current time as its last access; its
 * destruction is announced.
 */
#include "HttpSession.h"

#include "misc/RandomUtil.h"

#include <QDateTime>

HttpSession::HttpSession(QObject* parent)
    : QObject(parent)
    , m_id(QString::fromLatin1(RandomUtil::randomBytes(20).toHex()))
    , m_lastAccessUtcMillis(QDateTime::currentMSecsSinceEpoch())
{
}

HttpSession::~HttpSession()
{
    Q_EMIT isAboutToBeDestroyed(this);
}
