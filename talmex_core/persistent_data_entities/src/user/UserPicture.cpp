/*
 * Builds a user picture that is marked non-null and renders it as text for logs. The constructor
 * stores each given value and clears the null flag, so only the default constructor yields a null
 * picture.
 */
#include "user/UserPicture.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

UserPicture::UserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties,
                         qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_userId(userId)
    , m_imageData(imageData)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString UserPicture::toString() const
{
    // The label comes from this literal method name, so renaming the class leaves the old name in
    // the text unless the string is updated too.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserPicture::toString"));
    builder.add("m_isNull", m_isNull);
    builder.add("m_userId", m_userId);
    builder.add("m_imageData.length()", m_imageData.length());
    builder.add("m_properties.toString()", m_properties.toString());
    builder.add("m_createdUtcMillis", m_createdUtcMillis);
    builder.add("m_lastModifiedUtcMillis", m_lastModifiedUtcMillis);
    return builder.toString();
}
