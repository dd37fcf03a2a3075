/*
 * Formats one frame as an optional module prefix, then the symbol or the padded hex address, then
 * the line number when a file name is known.
 */
#include "StackFrame.h"

QString StackFrame::toString() const
{
    QString text;
    if (!m_moduleName.isEmpty())
        text += m_moduleName + QStringLiteral(" - ");
    if (!m_symbolName.isEmpty()) {
        text += m_symbolName;
    } else {
        // Addresses below 2^32 pad to 8 hex digits, e.g. 0x1000 gives 0x00001000(); larger ones
        // pad to 16.
        const int width = m_address < (quint64(1) << 32) ? 8 : 16;
        text += QStringLiteral("0x%1").arg(m_address, width, 16, QLatin1Char('0')) + QStringLiteral("()");
    }
    if (!m_fileName.isEmpty())
        text += QStringLiteral(", line: ") + QString::number(m_lineNumber);
    return text;
}
