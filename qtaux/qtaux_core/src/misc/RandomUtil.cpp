/*
 * Fills byte arrays from the kernel's getrandom call and draws booleans from Qt's global
 * generator; the two functions share no state.
 */
#include "misc/RandomUtil.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/random.h>

namespace RandomUtil {

QByteArray randomBytes(int length)
{
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may return fewer bytes than asked, so each pass fills from where the last stopped;
    // an interrupted call (EINTR) is retried.
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Without a secure source no id or key may be handed out.
            qFatal("getrandom failed: %s", std::strerror(errno));
        }
        filled += n;
    }
    return bytes;
}

bool randomBool(double probability)
{
    if (std::isnan(probability) || probability <= 0)
        return false;
    if (probability >= 1)
        return true;
    // generateDouble lies in [0, 1), so 0.3 gives true when the draw is below 0.3.
    return probability > QRandomGenerator::global()->generateDouble();
}

} // namespace RandomUtil
