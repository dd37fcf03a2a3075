#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

class QMessageLogContext;

// Keeps what one peer (a client connection, the control channel, a directory
// server) sends from flooding the log. While a Scope of the limiter is alive
// on a thread, the application logger hands every record of that thread to
// the limiter: a record longer than MaxRecordLength characters is cut (its
// length shown), and of the records of one call site only the first is
// output; the later ones are counted, and the count is output as one record
// with the next one of that site after ReportIntervalMillis, and at the
// latest when the limiter goes. Thread-safe: a connection's worker and the
// main thread may both log about its peer.
class PeerRecordLimiter {
public:
    static constexpr qsizetype MaxRecordLength = 2048;
    static constexpr qint64 ReportIntervalMillis = 60000;

    // peerName says whose records were left out (e.g. the peer's address).
    explicit PeerRecordLimiter(const QString& peerName);
    // Reports what is still counted.
    ~PeerRecordLimiter();
    PeerRecordLimiter(const PeerRecordLimiter&) = delete;
    PeerRecordLimiter& operator=(const PeerRecordLimiter&) = delete;

    // Sends the records of the calling thread through the limiter (none for
    // nullptr) until it goes; scopes nest.
    class Scope {
    public:
        explicit Scope(PeerRecordLimiter* limiter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PeerRecordLimiter* m_previous;
    };

    // The limiter of the innermost scope alive on the calling thread.
    static PeerRecordLimiter* current();

    // The logger's part: whether the record is output; when it is, *message
    // is cut to the bound, and *leftOutReport is the record (or empty) that
    // tells, first, how many of the site's records were left out.
    bool admit(const QMessageLogContext& context, QString* message, QString* leftOutReport);

    // The head of a text a peer supplied, with its length when it was cut.
    static QString cut(const QString& text, qsizetype maxLength);

private:
    struct Site {
        QString firstText;
        qint64 leftOut = 0;
        qint64 windowStartMillis = 0;
    };

    QString leftOutText(const Site& site) const;

    QMutex m_mutex;
    QString m_peerName;
    QHash<QByteArray, Site> m_sites;
};
