/*
 * Checks the monitor's behaviour without crashing the test process: the value and log record
 * execute gives for what escapes its body, the fixed crash-report layout, the main thread's name,
 * and the mapping from signals to fault codes and their texts. Table tests run their cases in a
 * loop under SCOPED_TRACE, so a failing case is named.
 */
#include "ExecutionMonitor.h"
#include "execution_monitor_impl/ExecutionMonitorImpl.h"
#include "execution_monitor_impl/FaultCodes.h"

#include "TestUtil.h"

#include <QString>

#include <csignal>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace execution_monitor_impl;

// execute returns 0 when the body returns and 1 for anything thrown. A std::exception, derived
// types included, is logged with its what() text; any other thrown type gets a generic record.
TEST(ExecutionMonitorTest, ExecuteMapsWhatEscapesTheBodyToItsResultAndRecord)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        int result;
        QStringList records;
    };
    const QList<Case> cases = {
        {"returns", [] {}, 0, {}},
        {"std::exception", [] { throw std::runtime_error("disk is gone"); }, 1, {"std::exception: disk is gone"}},
        {"derived std::exception", [] { throw std::out_of_range("index 7"); }, 1, {"std::exception: index 7"}},
        {"int", [] { throw 42; }, 1, {"Unexpected exception"}},
        {"string", [] { throw QString("text"); }, 1, {"Unexpected exception"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case, so each case's records are compared on their own.
        test_support::LogCapture log;
        EXPECT_EQ(ExecutionMonitor::execute(c.body), c.result);
        EXPECT_EQ(log.messages(), c.records);
    }
}

// The inner execute catches its own exception and returns 1 before the outer body throws. So both
// calls give 1 and both records appear, inner first.
TEST(ExecutionMonitorTest, NestedCallsEachCatchTheirOwnBody)
{
    test_support::LogCapture log;
    int inner = -1;
    const int outer = ExecutionMonitor::execute([&] {
        inner = ExecutionMonitor::execute([] { throw std::logic_error("inner"); });
        throw 1;
    });
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(log.messages(), QStringList({"std::exception: inner", "Unexpected exception"}));
}

// Sections are separated by blank lines: header, quoted message, thread, call stack lines as
// given, then the closing sentence.
TEST(ExecutionMonitorTest, CrashReportTextHasItsFixedLayout)
{
    EXPECT_EQ(ExecutionMonitorImpl::crashReportText("Boom.", "Worker", "a - f()\nb - g()"),
              "Unable to continue because of a hardware or system error:\n\n"
              "\"Boom.\"\n\n"
              "Thread: Worker\n\n"
              "Call stack:\na - f()\nb - g()\n\n"
              "Sorry, but this error is unrecoverable, application will be closed.");
}

// The test body runs on the test program's main thread, so it gets the fixed main-thread name.
TEST(ExecutionMonitorTest, MainThreadIsNamedMainThread)
{
    EXPECT_EQ(ExecutionMonitorImpl::currentThreadName(), "Main Thread");
}

TEST(FaultCodesTest, CodesHaveTheirTextsAndUnknownCodesAFallback)
{
    EXPECT_EQ(exceptionCodeText(AccessViolation),
              "The thread tried to read from or write to a virtual address that it does not have appropriate "
              "access to.");
    EXPECT_EQ(exceptionCodeText(StackOverflow), "The thread used up its stack.");
    // Raw numbers work as well; these equal the Breakpoint and FloatUnderflow values.
    EXPECT_EQ(exceptionCodeText(0x80000003), "A breakpoint was encountered.");
    EXPECT_EQ(exceptionCodeText(0xC0000093), "Floating-point operation underflow.");
    EXPECT_EQ(exceptionCodeText(0), "Unknown exception.");
    // 0xC0000001 is not among the enum's values, so it takes the fallback text.
    EXPECT_EQ(exceptionCodeText(0xC0000001), "Unknown exception.");
}

// A SIGSEGV counts as StackOverflow only when inGuardArea is set, whatever its si_code; a SIGBUS
// never does. Codes with no mapping, such as SI_USER, and signals outside the fault set, such as
// SIGABRT, give UnknownFault.
TEST(FaultCodesTest, SignalsMapToTheirFaults)
{
    struct Case {
        int signal;
        int code;
        bool inGuardArea;
        quint32 fault;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, AccessViolation},
        {SIGSEGV, SEGV_ACCERR, false, AccessViolation},
        {SIGSEGV, SI_KERNEL, false, AccessViolation},
        {SIGSEGV, SEGV_MAPERR, true, StackOverflow},
        {SIGSEGV, SEGV_ACCERR, true, StackOverflow},
        {SIGBUS, BUS_ADRALN, false, DatatypeMisalignment},
        {SIGBUS, BUS_ADRERR, false, InPageError},
        {SIGBUS, BUS_OBJERR, true, InPageError},
        {SIGILL, ILL_ILLOPC, false, IllegalInstruction},
        {SIGILL, ILL_ILLOPN, false, IllegalInstruction},
        {SIGILL, ILL_PRVOPC, false, PrivilegedInstruction},
        {SIGILL, ILL_PRVREG, false, PrivilegedInstruction},
        {SIGFPE, FPE_INTDIV, false, IntegerDivideByZero},
        {SIGFPE, FPE_INTOVF, false, IntegerOverflow},
        {SIGFPE, FPE_FLTDIV, false, FloatDivideByZero},
        {SIGFPE, FPE_FLTOVF, false, FloatOverflow},
        {SIGFPE, FPE_FLTUND, false, FloatUnderflow},
        {SIGFPE, FPE_FLTRES, false, FloatInexactResult},
        {SIGFPE, FPE_FLTINV, false, FloatInvalidOperation},
        {SIGFPE, FPE_FLTSUB, false, ArrayBoundsExceeded},
        {SIGFPE, SI_USER, false, UnknownFault},
        {SIGTRAP, TRAP_BRKPT, false, Breakpoint},
        {SIGTRAP, SI_KERNEL, false, Breakpoint},
        {SIGTRAP, TRAP_TRACE, false, SingleStep},
        {SIGTRAP, SI_USER, false, UnknownFault},
        {SIGABRT, SI_USER, false, UnknownFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " code " << c.code);
        EXPECT_EQ(faultCodeForSignal(c.signal, c.code, c.inGuardArea), c.fault);
    }
}
