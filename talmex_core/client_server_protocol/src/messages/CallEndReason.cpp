/*
 * Converts CallEndReason to and from numbers and names through one enumeration table whose
 * fallback is Failed.
 */
#include "messages/CallEndReason.h"

#include "enums/EnumTable.h"

namespace client_server_protocol {

namespace {
using EndReason = CallEndReason;
constexpr EnumEntry<EndReason::Value> kCallEndReasonEntries[] = {
    {EndReason::Failed, "Failed"},
    {EndReason::RemoteEnded, "RemoteEnded"},
    {EndReason::Canceled, "Canceled"},
    {EndReason::Declined, "Declined"},
    {EndReason::AnsweredElsewhere, "AnsweredElsewhere"},
    {EndReason::DeclinedElsewhere, "DeclinedElsewhere"},
    {EndReason::Unanswered, "Unanswered"},
};
// The fallback and log prefix behind fromInt: for example fromInt(9) logs this prefix and returns
// Failed.
constexpr EnumRules<EndReason::Value> kCallEndReasonRules{kCallEndReasonEntries, EndReason::Failed,
                                                          "Unexpected CallEndReason value:"};
} // namespace

CallEndReason CallEndReason::fromInt(int intValue)
{
    return enumFromInt(kCallEndReasonRules, intValue);
}

QString CallEndReason::name() const
{
    // The range test holds because the enumerators run without gaps from 0 to 6; a value added
    // past Unanswered needs this bound and the table widened.
    if (m_value >= Failed && m_value <= Unanswered)
        return enumName(kCallEndReasonRules, m_value);
    // Logged as the bare number, unlike the quoted text of the entity enumerations.
    qCritical() << "Unhandled m_value:" << int(m_value);
    return QString::number(int(m_value));
}

} // namespace client_server_protocol
