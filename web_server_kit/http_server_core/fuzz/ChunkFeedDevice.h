#pragma once

#include <QIODevice>

#include <cstring>

// A sequential device fed by hand, standing in for a socket: bytes become
// readable only when fed, so readers meet every possible split of the input.
class ChunkFeedDevice : public QIODevice {
public:
    ChunkFeedDevice() { open(QIODevice::ReadOnly); }

    void feed(const QByteArray& bytes)
    {
        m_pending += bytes;
        Q_EMIT readyRead();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    bool canReadLine() const override { return m_pending.contains('\n') || QIODevice::canReadLine(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_pending.size()));
        if (n > 0)
            std::memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pending;
};
