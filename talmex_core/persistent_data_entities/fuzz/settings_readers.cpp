// Feeds arbitrary bytes to the readers of the settings, session, summary and
// chart records. The first byte picks the reader; the rest is its input.
// Whatever a reader accepts must survive writing and reading again unchanged.
#include "charts/DiscussionChart.h"
#include "charts/DiscussionChartSerializer.h"
#include "options/DirectoryFieldMapping.h"
#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "server_property/ServerProperty.h"
#include "session/UserSessionSettings.h"
#include "session/UserSessionSnapshotProperties.h"
#include "summary/TextMessageBroadcastRecipients.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "web_api/WebApiAccessTokens.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A record read from its own byte form writes the same bytes again.
template <typename Record>
void readOptionRecord(const QByteArray& bytes)
{
    // Compares byte forms rather than records: bytes written from the reread record must equal the
    // first write.
    const Record record = Record::fromByteArray(bytes);
    (void)record.toString();
    // Null records skip the check.
    if (!record.isNull())
        check(Record::fromByteArray(record.toByteArray()).toByteArray() == record.toByteArray());
}

void readServerProperty(const QByteArray& bytes)
{
    // An empty input has no type byte.
    if (bytes.isEmpty())
        return;
    // The first byte picks the property type and the rest is its data.
    const ServerProperty property =
        ServerProperty::fromTypeAndData(ServerPropertyType::fromInt(quint8(bytes.at(0))), bytes.mid(1));
    (void)property.toString();
    // Stored data is already in the current layout: re-encoding changes nothing.
    check(ServerProperty::fromTypeAndData(property.type(), property.data()) == property);
}

void readTokens(const QByteArray& bytes)
{
    WebApiAccessTokens tokens;
    // Tokens are checked only when the reader reports success; each stored token is then looked up
    // again, and only a crash counts.
    if (WebApiAccessTokens::fromByteArray(bytes, &tokens)) {
        check(WebApiAccessTokens::fromByteArray(tokens.toByteArray()).toByteArray() == tokens.toByteArray());
        for (const WebApiAccessToken& token : tokens.userIdToTokenMap())
            (void)tokens.userIdByToken(token.token());
    }
}

void readSessionSettings(const QByteArray& bytes)
{
    const UserSessionSettings settings = UserSessionSettings::fromByteArray(bytes);
    // Null settings skip the check.
    if (!settings.isNull())
        check(UserSessionSettings::fromByteArray(settings.toByteArray()) == settings);
}

void readSnapshotProperties(const QByteArray& bytes)
{
    const UserSessionSnapshotProperties properties = UserSessionSnapshotProperties::fromByteArray(bytes);
    (void)properties.toString();
    // Checked for every input, so even a malformed one must give a record that round-trips.
    check(UserSessionSnapshotProperties::fromByteArray(properties.toByteArray()) == properties);
}

void readUnreadSummary(const QByteArray& bytes)
{
    const UnreadTextMessagesSummary summary = UnreadTextMessagesSummary::fromByteArray(bytes);
    // No null check, so any input must give a summary that round-trips.
    check(UnreadTextMessagesSummary::fromByteArray(summary.toByteArray()) == summary);
}

void readBroadcastRecipients(const QByteArray& bytes)
{
    const TextMessageBroadcastRecipients recipients = TextMessageBroadcastRecipients::fromByteArray(bytes);
    (void)recipients.toString();
    // Like the summary, checked for every input.
    check(TextMessageBroadcastRecipients::fromByteArray(recipients.toByteArray()) == recipients);
}

void readDiscussionChart(const QByteArray& bytes)
{
    const DiscussionChart chart = DiscussionChart::fromByteArray(bytes);
    // The chart is compared as a record, not by bytes.
    check(DiscussionChart::fromByteArray(chart.toByteArray()) == chart);
}

void readDirectoryFieldMapping(const QByteArray& bytes)
{
    const DirectoryFieldMapping mapping = DirectoryFieldMapping::fromByteArray(bytes);
    (void)mapping.toString();
    // The mapping must round-trip for every input.
    check(DirectoryFieldMapping::fromByteArray(mapping.toByteArray()) == mapping);
}

using Reader = void (*)(const QByteArray&);
// The index is the first byte modulo the table size, so adding or reordering entries changes which
// byte reaches which reader; with 14 entries, a first byte of 15 picks index 1, the push
// notification options.
const Reader kReaders[] = {
    readOptionRecord<ServerSslOptions>,
    readOptionRecord<PushNotificationOptions>,
    readOptionRecord<DirectoryServerOptions>,
    readOptionRecord<SmtpServerOptions>,
    readOptionRecord<UserSelfRegistrationOptions>,
    readOptionRecord<SelfSignedSslCertificateOptions>,
    readDirectoryFieldMapping,
    readServerProperty,
    readTokens,
    readSessionSettings,
    readSnapshotProperties,
    readUnreadSummary,
    readBroadcastRecipients,
    readDiscussionChart,
};

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Installed once, on the first call.
    static const bool quiet = (qInstallMessageHandler(ignoreMessages), true);
    (void)quiet;
    // Without a selector byte there is nothing to read.
    if (size == 0)
        return 0;
    // data[0] is unsigned, so the index is always within the table.
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    // size is at least 1 here, so the rest may be empty but never negative.
    reader(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    return 0;
}
