/*
 * Declares AttachmentState, a small wrapper around a quint8 enumeration of transfer stages. The
 * wrapper converts implicitly from Value and compares by that value. Its name and number
 * conversions live in AttachmentState.cpp.
 */
#pragma once

#include <QList>
#include <QString>

// The stage of an attachment's transfer. A new record starts in
// UploadFromClientToServerInProgress; unknown numbers fall back to Initial.
class AttachmentState {
public:
    // These numbers are what fromInt accepts and what gets stored, so existing numbers must not
    // change.
    enum Value : quint8 {
        Initial = 1,
        ChecksumCalculationOnClientSideInProgress = 5,
        ChecksumCalculationOnClientSideFailed = 7,
        UploadFromClientToServerInProgress = 8,
        UploadFromClientToServerFailed = 9,
        ChecksumVerificationOnServerSideInProgress = 12,
        ChecksumVerificationOnServerSideMismatch = 13,
        ChecksumVerificationOnServerSideFailed = 14,
        ReadyForDownloadFromServerToClient = 15,
    };

    // The constructor is not explicit, so a bare Value such as Initial converts to an
    // AttachmentState wherever one is expected.
    constexpr AttachmentState(Value value = UploadFromClientToServerInProgress) : m_value(value) {}
    static AttachmentState fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    // Two states are equal exactly when their Value is equal.
    friend constexpr bool operator==(AttachmentState a, AttachmentState b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
