/*
 * Renders the member-less properties record as builder text holding only its short class name.
 */
#include "user/UserPictureProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

QString UserPictureProperties::toString() const
{
    return ToStringBuilder(StringUtil::shortClassNameFromFullMethodName("UserPictureProperties::toString")).toString();
}
