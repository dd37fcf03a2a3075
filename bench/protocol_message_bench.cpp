// Protocol messages through the factory: a ping and a page of 50 text
// messages (about 20 KiB of arguments) encoded and decoded, with and without
// compression, beside the bare ArgList read of the same argument bytes.
// Items per second are messages per second.
#include "NetworkMessage.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "serialization/ArgList.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageSet.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace client_server_protocol;

namespace {

void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

const PingRequest& ping()
{
    static const PingRequest message(5, 1765500000000, 42);
    return message;
}

const TextMessagesResponse& textPage()
{
    static const TextMessagesResponse message = [] {
        QList<TextMessage> messages;
        for (qint64 i = 1; i <= 50; ++i) {
            const QString text = QStringLiteral("Message %1: the quarterly report is ready for review; ").arg(i).repeated(5);
            messages.append(TextMessage(1000 + i, 7, 3, 0, TextMessageType::Regular, TextMarkupType::fromInt(1),
                                        text, TextMessageProperties(), 1765500000000 + i, 1765500000000 + i));
        }
        return TextMessagesResponse(9, TextMessageSet(messages));
    }();
    return message;
}

void encode(benchmark::State& state, const NetworkMessage& message, bool compressed)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(message.toByteArray(compressed));
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(message.toByteArray(compressed).size());
}

void decode(benchmark::State& state, const NetworkMessage& message, bool compressed)
{
    qInstallMessageHandler(quietHandler);
    const QByteArray bytes = message.toByteArray(compressed);
    for (auto _ : state) {
        std::unique_ptr<NetworkMessage> read(NetworkMessage::createFromByteArray(bytes));
        if (!read)
            state.SkipWithError("message did not decode");
        benchmark::DoNotOptimize(read.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["args_bytes"] = double(message.toArgs().toByteArray().size());
}

void BM_PingEncode(benchmark::State& state) { encode(state, ping(), state.range(0) != 0); }
void BM_PingDecode(benchmark::State& state) { decode(state, ping(), state.range(0) != 0); }
void BM_TextPageEncode(benchmark::State& state) { encode(state, textPage(), state.range(0) != 0); }
void BM_TextPageDecode(benchmark::State& state) { decode(state, textPage(), state.range(0) != 0); }

// The bare read of the page's argument bytes: 0 the outer list alone, 1 the
// outer list with every message record parsed as a list of its own, 2 that
// and each record's properties decoded by the data entities' own reader.
void BM_TextPageBareArgListRead(benchmark::State& state)
{
    const bool nested = state.range(0) >= 1;
    const bool properties = state.range(0) >= 2;
    const QByteArray bytes = textPage().toArgs().toByteArray();
    for (auto _ : state) {
        ArgList args;
        ArgList::fromByteArray(bytes, &args);
        if (nested) {
            QByteArray list;
            args.getByteArray(1, &list);
            ArgList records;
            ArgList::fromByteArray(list, &records);
            for (qint64 i = 0; i < records.size(); ++i) {
                QByteArray record;
                records.getByteArray(i, &record);
                ArgList fields;
                ArgList::fromByteArray(record, &fields);
                if (properties) {
                    QByteArray propertyBytes;
                    fields.getByteArray(7, &propertyBytes);
                    benchmark::DoNotOptimize(TextMessageProperties::fromByteArray(propertyBytes));
                }
                benchmark::DoNotOptimize(fields);
            }
        }
        benchmark::DoNotOptimize(args);
    }
    state.SetItemsProcessed(state.iterations());
}

// One message's properties alone, as every record of a page and every storage
// read decodes them: 0 the defaults a plain message carries, 1 every key set.
void BM_TextMessagePropertiesDecode(benchmark::State& state)
{
    TextMessageProperties properties;
    if (state.range(0) != 0) {
        properties.m_priority = TextMessagePriority::Blocker;
        properties.m_lastEditedUtcMillis = 1765500000000;
        properties.m_textMessageReadTimestamps.insert(3, 1765500001000);
        properties.m_textMessageReadTimestamps.insert(4, 1765500002000);
        properties.m_issueType = IssueType::Bug;
        properties.m_issueStatus = IssueStatus::Declined;
        properties.m_issueAssignees = {2, 9, 11};
        properties.m_dateTimeDuration = DateTimeDuration(1765500000000, 3600000);
        properties.m_repliedToTextMessageId = 77;
        properties.m_textMessageUserReactions.setUserReaction(5, QStringLiteral("ok"));
    }
    const QByteArray bytes = properties.toByteArray();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextMessageProperties::fromByteArray(bytes));
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(BM_PingEncode)->Arg(0)->Arg(1)->ArgName("compressed");
BENCHMARK(BM_PingDecode)->Arg(0)->Arg(1)->ArgName("compressed");
BENCHMARK(BM_TextPageEncode)->Arg(0)->Arg(1)->ArgName("compressed");
BENCHMARK(BM_TextPageDecode)->Arg(0)->Arg(1)->ArgName("compressed");
BENCHMARK(BM_TextPageBareArgListRead)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_TextMessagePropertiesDecode)->Arg(0)->Arg(1)->ArgName("full");
