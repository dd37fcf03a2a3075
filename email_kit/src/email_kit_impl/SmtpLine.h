#pragma once

#include <QMetaType>
#include <QString>

namespace email_kit_impl {

// One line of a server reply, cut by SmtpLineReader.
class SmtpLine {
public:
    SmtpLine() = default;
    SmtpLine(bool isLast, int code, const QString& firstWord, const QString& restOfLine)
        : m_isValid(true), m_isLast(isLast), m_code(code), m_firstWord(firstWord), m_restOfLine(restOfLine)
    {
    }

    bool isValid() const { return m_isValid; }
    // The line ends its reply (a space after the code, or the code alone).
    bool isLast() const { return m_isLast; }
    // 200 to 599.
    int code() const { return m_code; }
    // From the fifth byte up to the first white space, as Latin-1: an EHLO
    // keyword, the greeting's host name or an AUTH LOGIN challenge.
    const QString& firstWord() const { return m_firstWord; }
    // What follows the first word and one separator, as Latin-1.
    const QString& restOfLine() const { return m_restOfLine; }

private:
    bool m_isValid = false;
    bool m_isLast = false;
    int m_code = 0;
    QString m_firstWord;
    QString m_restOfLine;
};

} // namespace email_kit_impl

Q_DECLARE_METATYPE(email_kit_impl::SmtpLine)
