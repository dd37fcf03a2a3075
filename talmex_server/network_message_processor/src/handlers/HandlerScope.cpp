#include "handlers/HandlerScope.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

std::optional<qint32> clampedClientLimit(qint32 requested, const char* requestName)
{
    if (requested < 0) {
        qWarning().nospace() << "Negative limit refused: " << requestName << ", limit=" << requested;
        return std::nullopt;
    }
    return qMin(requested, kMaxClientListLimit);
}

qint64 handlerNowUtcMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace network_message_processor_impl
