/*
 * Formats a permission as one sentence, and only a denial shows its reason.
 */
#include "permission_watchers/Permission.h"

QString Permission::toString() const
{
    QString text = QStringLiteral("Permission ");
    if (m_isGranted) {
        text += QStringLiteral("granted");
    } else {
        text += QStringLiteral("denied");
        if (!m_reason.isEmpty())
            text += QStringLiteral(": ") + m_reason;
    }
    // A reason that already ends with a dot supplies the final one, so "x." gives ": x." and not
    // ": x..".
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}
