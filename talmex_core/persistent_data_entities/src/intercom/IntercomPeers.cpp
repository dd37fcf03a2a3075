/*
 * Renders IntercomPeers as debug text: the builder's heading plus the room id list under one
 * label.
 */
#include "intercom/IntercomPeers.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

QString IntercomPeers::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("IntercomPeers::toString")));
    builder.add(QStringLiteral("m_roomIds"), m_roomIds);
    return builder.toString();
}
