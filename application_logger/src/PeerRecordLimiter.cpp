/*
 * Limits records about one peer: a thread-local pointer names the limiter of the innermost live
 * Scope, and admit groups that thread's records by call site under the mutex, outputting one per
 * site and interval and counting the rest until a later record or the destructor reports them.
 */
#include "PeerRecordLimiter.h"

#include <QDateTime>
#include <QDebug>

namespace {

// Each thread has its own pointer, so a Scope changes only its own thread; Scopes save and restore
// it, forming a stack.
thread_local PeerRecordLimiter* t_currentPeerRecordLimiter = nullptr;

// How much of a site's first record the count of the left-out ones repeats.
constexpr qsizetype kReportedTextLength = 200;

QByteArray siteKey(const QMessageLogContext& context, const QString& message)
{
    if (context.file != nullptr)
        return QByteArray(context.file) + ':' + QByteArray::number(context.line);
    // Without a call site (builds without log contexts) the start of the
    // text tells records apart, without the numbers that vary between them.
    QString head = message.left(40);
    // Removing digits lets "Lost 3 bytes" and "Lost 17 bytes" share one key.
    head.removeIf([](QChar c) { return c.isDigit(); });
    return head.toUtf8();
}

} // namespace

PeerRecordLimiter::PeerRecordLimiter(const QString& peerName) : m_peerName(peerName) {}

PeerRecordLimiter::~PeerRecordLimiter()
{
    // Clears this thread's limiter so the reports below pass straight through instead of being fed
    // back into the limiter being destroyed.
    const Scope unlimited(nullptr);
    for (const Site& site : std::as_const(m_sites)) {
        if (site.leftOut > 0)
            qWarning().noquote() << leftOutText(site);
    }
}

PeerRecordLimiter::Scope::Scope(PeerRecordLimiter* limiter) : m_previous(t_currentPeerRecordLimiter)
{
    t_currentPeerRecordLimiter = limiter;
}

PeerRecordLimiter::Scope::~Scope()
{
    t_currentPeerRecordLimiter = m_previous;
}

PeerRecordLimiter* PeerRecordLimiter::current()
{
    return t_currentPeerRecordLimiter;
}

bool PeerRecordLimiter::admit(const QMessageLogContext& context, QString* message, QString* leftOutReport)
{
    leftOutReport->clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker locker(&m_mutex);
    const QByteArray key = siteKey(context, *message);
    auto it = m_sites.find(key);
    if (it != m_sites.end()) {
        // Example: a site admitted at t=0 has its records counted until t=60000; the first one at
        // or after that is output, preceded by the count of those left out.
        if (now - it->windowStartMillis < ReportIntervalMillis) {
            ++it->leftOut;
            return false;
        }
        if (it->leftOut > 0)
            *leftOutReport = leftOutText(*it);
    } else {
        it = m_sites.insert(key, Site());
    }
    *message = cut(*message, MaxRecordLength);
    // A peer's text printed unquoted stays on its record's line too.
    message->replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    it->firstText = cut(*message, kReportedTextLength);
    it->leftOut = 0;
    it->windowStartMillis = now;
    return true;
}

QString PeerRecordLimiter::cut(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // Example: a 3000-character text with maxLength 2048 keeps its first 2048 characters, followed
    // by a note giving the full length of 3000.
    return text.left(maxLength) + QStringLiteral("... (cut, %1 characters)").arg(text.size());
}

QString PeerRecordLimiter::leftOutText(const Site& site) const
{
    return QStringLiteral("%1 more records like this one about %2 were left out: %3")
        .arg(site.leftOut)
        .arg(m_peerName, site.firstText);
}
