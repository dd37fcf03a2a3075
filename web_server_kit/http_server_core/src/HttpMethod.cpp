/*
 * Maps method names and indexes to HttpMethod values through one name table whose order matches
 * the enum.
 */
#include "HttpMethod.h"

#include <QDebug>

namespace {
const char* const kHttpMethodNames[] = {"Get", "Head", "Post", "Put", "Delete", "Connect", "Options", "Trace", "Patch"};
constexpr int kHttpMethodCount = int(sizeof(kHttpMethodNames) / sizeof(kHttpMethodNames[0]));
} // namespace

HttpMethod HttpMethod::fromInt(int intValue)
{
    // Out-of-range values log a warning and fall back to the default, Get.
    if (intValue < 0 || intValue >= kHttpMethodCount) {
        qWarning() << "Unexpected intValue:" << intValue;
        return HttpMethod();
    }
    return HttpMethod(Value(intValue));
}

bool HttpMethod::fromString(const QString& text, HttpMethod* method)
{
    for (int i = 0; i < kHttpMethodCount; ++i) {
        // Case-insensitive, so "get" and "GET" both give Get; method is left untouched on failure.
        if (text.compare(QLatin1String(kHttpMethodNames[i]), Qt::CaseInsensitive) == 0) {
            *method = HttpMethod(Value(i));
            return true;
        }
    }
    return false;
}

QString HttpMethod::name() const
{
    // Only the upper bound is checked, as the enum's type is unsigned.
    if (int(m_value) >= kHttpMethodCount) {
        qWarning() << "Unexpected m_value:" << int(m_value);
        return QString();
    }
    return QLatin1String(kHttpMethodNames[m_value]);
}
