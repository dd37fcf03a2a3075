/*
 * Three cases: too long gives null, no '@' folds the whole text, otherwise the text after the last
 * '@' is the domain.
 */
#include "user/EmailAddressKey.h"

#include <QUrl>

namespace {

// Runs NFKC again after case folding, because folding can leave text that is not in NFKC.
QString foldedText(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

} // namespace

QString emailAddressKey(const QString& emailAddress)
{
    if (emailAddress.size() > kMaxEmailAddressLength)
        return QString();
    const qsizetype at = emailAddress.lastIndexOf(u'@');
    if (at < 0)
        return emailAddress.isEmpty() ? QStringLiteral("") : foldedText(emailAddress);
    const QString domain = emailAddress.mid(at + 1);
    const QByteArray asciiDomain = QUrl::toAce(domain);
    return foldedText(emailAddress.left(at)) + u'@'
        + (asciiDomain.isEmpty() ? foldedText(domain) : QString::fromLatin1(asciiDomain).toLower());
}
