#pragma once

#include <QString>

// The outcome of appending one chunk to an attachment's file. An unknown
// number reads as UnknownError: a failure must never look like success.
class AppendAttachmentChunkError {
public:
    enum Value : quint8 {
        Ok = 0,
        AttachmentNotFoundByAttachmentIdError = 1,
        WrongAttachmentStateError = 2,
        WrongChunkOffsetError = 3,
        ChunkDataTooLongError = 4,
        FileWriteError = 5,
        UnknownError = 6,
    };

    constexpr AppendAttachmentChunkError(Value value = Ok) : m_value(value) {}
    static AppendAttachmentChunkError fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(AppendAttachmentChunkError a, AppendAttachmentChunkError b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};
