// The plain text of a post's push, 256 characters of it, made from posts of
// a megabyte that a hostile user chooses, beside the plain post: HTML of
// empty tags between letters, the same as Markdown, Markdown tables whose
// every one-character line is a row padded to all their columns, and
// Markdown images of one link reference whose address is written out whole
// at every use. The text work alone, on the calling thread; the real server
// binary's figures (another user's ping, the server's memory) come from
// one_call_stall.
#include "TestTexts.h"
#include "push_payload/HtmlToPlainText.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kPushLength = 256;

void BM_PlainPost(benchmark::State& state)
{
    const QString text(state.range(0), u'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(text.left(kPushLength));
}
BENCHMARK(BM_PlainPost)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_HtmlPost(benchmark::State& state)
{
    const QString html = test_support::repeatedTo(QStringLiteral("a<>"), state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlToPlainText(html, true, kPushLength));
}
BENCHMARK(BM_HtmlPost)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A letter, then a tag that never closes: the whole text is read.
void BM_HtmlPostOfOneOpenTag(benchmark::State& state)
{
    const QString html = QStringLiteral("a<") + QString(state.range(0), u'b');
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlToPlainText(html, true, kPushLength));
}
BENCHMARK(BM_HtmlPostOfOneOpenTag)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_MarkdownPost(benchmark::State& state)
{
    const QString markdown = test_support::repeatedTo(QStringLiteral("a<>"), state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownToPlainText(markdown, kPushLength));
}
BENCHMARK(BM_MarkdownPost)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_MarkdownTablePost(benchmark::State& state)
{
    const QString markdown = test_support::markdownTableOfOneCharacterRows(int(state.range(0)), 1000000);
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownToPlainText(markdown, kPushLength));
}
BENCHMARK(BM_MarkdownTablePost)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_MarkdownLinkReferencePost(benchmark::State& state)
{
    const QString markdown = QStringLiteral("[r]: /") + QString(500000, u'a') + QStringLiteral("\n\n")
        + QStringLiteral("![][r]").repeated(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownToPlainText(markdown, kPushLength));
}
BENCHMARK(BM_MarkdownLinkReferencePost)->Arg(80000)->Unit(benchmark::kMicrosecond);

} // namespace
