/*
 * Prints a PingScore's latency and jitter through ToStringBuilder, labelled with the class name
 * taken from the method name.
 */
#include "session/PingScore.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

QString PingScore::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("PingScore::toString")));
    builder.add(QStringLiteral("m_latencyInMillis"), m_latencyInMillis);
    builder.add(QStringLiteral("m_jitterInMillis"), m_jitterInMillis);
    return builder.toString();
}
