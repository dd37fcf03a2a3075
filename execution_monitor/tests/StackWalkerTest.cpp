/*
 * Tests how StackFrame turns an address, symbol, module and line into text, and how
 * StackWalkerImpl walks the calling thread's stack: each frame is named by module and symbol, the
 * walk stops at maxFrames, and the first skip frames are left out.
 */
#include "StackFrame.h"
#include "execution_monitor_impl/StackWalkerImpl.h"
#include "execution_monitor_impl/StackWalkerImplLinux.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace execution_monitor_impl;

TEST(StackFrameTest, TextNamesModuleSymbolOrAddressAndLine)
{
    struct Case {
        StackFrame frame;
        QString text;
    };
    // Without a symbol the address is written in hex, with 8 digits up to 0xffffffff and 16 above;
    // the line is left out where the file name is empty.
    const Case cases[] = {
        {{0x1234, "Foo::bar(int)", "/usr/lib/libfoo.so", "foo.cpp", 42}, "/usr/lib/libfoo.so - Foo::bar(int), line: 42"},
        {{0x1234, "Foo::bar(int)", "/usr/lib/libfoo.so", "", 42}, "/usr/lib/libfoo.so - Foo::bar(int)"},
        {{0x1234, "", "/usr/lib/libfoo.so", "", 0}, "/usr/lib/libfoo.so - 0x00001234()"},
        {{0xffffffffull, "", "", "", 0}, "0xffffffff()"},
        {{0x100000000ull, "", "", "", 0}, "0x0000000100000000()"},
        {{0x7f83a790a353ull, "", "", "x.cpp", 7}, "0x00007f83a790a353(), line: 7"},
        {{0, "main", "", "", 0}, "main"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.frame.toString(), c.text);
}

// Exported, so that the walker can name it.
[[gnu::noinline]] QList<StackFrame> stackWalkerTestRecurse(int depth, int skip, int maxFrames)
{
    // Each level adds one frame, so depth 3 leaves four stackWalkerTestRecurse frames.
    if (depth > 0) {
        QList<StackFrame> frames = stackWalkerTestRecurse(depth - 1, skip, maxFrames);
        frames.detach(); // keeps the call out of tail position
        return frames;
    }
    return StackWalkerImpl::create()->walk(skip, maxFrames);
}

TEST(StackWalkerTest, WalkOfTheCallingThreadNamesItsFrames)
{
    const QList<StackFrame> frames = stackWalkerTestRecurse(3, 0, 150);
    ASSERT_GE(frames.size(), 4);
    const QString executable = QCoreApplication::applicationFilePath();
    int named = 0;
    for (const StackFrame& frame : frames) {
        if (frame.m_symbolName.startsWith("stackWalkerTestRecurse")) {
            ++named;
            EXPECT_EQ(frame.m_moduleName, executable);
            EXPECT_EQ(frame.toString(), executable + " - " + frame.m_symbolName);
        }
    }
    EXPECT_EQ(named, 4);
}

TEST(StackWalkerTest, DeepStackIsCutAtMaxFramesAndSkippedFramesAreLeftOut)
{
    // 200 levels give more than 150 frames, so the result is cut to maxFrames.
    EXPECT_EQ(stackWalkerTestRecurse(200, 0, 150).size(), 150);

    const QList<StackFrame> all = stackWalkerTestRecurse(20, 0, 10);
    const QList<StackFrame> skipped = stackWalkerTestRecurse(20, 3, 10);
    ASSERT_EQ(all.size(), 10);
    ASSERT_EQ(skipped.size(), 7);
    // Skipping 3 drops the innermost three frames, so skipped[i] matches all[i + 3].
    for (int i = 0; i < skipped.size(); ++i)
        EXPECT_EQ(skipped.at(i).m_address, all.at(i + 3).m_address);

    // A maxFrames of 0 yields no frames at all.
    EXPECT_TRUE(stackWalkerTestRecurse(2, 0, 0).isEmpty());
}

TEST(StackWalkerTest, CallStackTextIsOneFramePerLine)
{
    const QString text = StackWalkerImpl::create()->callStackText(0, 5);
    // Five frames give four newlines, with none after the last frame.
    EXPECT_EQ(text.count('\n'), 4);
    EXPECT_FALSE(text.endsWith('\n'));
}

TEST(StackWalkerTest, UnknownAddressHasNoModuleAndNoSymbol)
{
    // Address 0x10 lies in no module, so only the padded address is written.
    const StackFrame frame = StackWalkerImplLinux::frameForAddress(0x10, true);
    EXPECT_EQ(frame.toString(), "0x00000010()");
}
