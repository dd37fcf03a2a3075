/*
 * Maps a POSIX signal and its si_code to a fault code, and maps a fault code to the sentence used
 * in crash reports. faultCodeForSignal checks for a stack-guard hit first and then scans
 * kSignalCodes, while exceptionCodeText scans kCodeTexts. Both fall back to a default when nothing
 * matches, so an unlisted signal or code still yields a report.
 */
#include "execution_monitor_impl/FaultCodes.h"

#include <QString>

#include <csignal>

namespace execution_monitor_impl {

namespace {

struct CodeText {
    quint32 code;
    const char* text;
};

// Not every code here has a row in kSignalCodes; for example, faultCodeForSignal never returns
// NoncontinuableException or FloatStackCheck.
constexpr CodeText kCodeTexts[] = {
    {DatatypeMisalignment,
     "The thread tried to read or write data that is misaligned on hardware that does not provide alignment."},
    {Breakpoint, "A breakpoint was encountered."},
    {SingleStep,
     "A trace trap or other single-instruction mechanism signaled that one instruction has been executed."},
    {AccessViolation,
     "The thread tried to read from or write to a virtual address that it does not have appropriate access to."},
    {InPageError,
     "The thread tried to access a page that was not present and the system could not load the page."},
    {IllegalInstruction, "The thread tried to execute an invalid instruction."},
    {NoncontinuableException,
     "The thread tried to continue execution after a noncontinuable exception occurred."},
    {InvalidDisposition, "An exception handler returned an invalid disposition to the exception dispatcher."},
    {ArrayBoundsExceeded, "The thread tried to access an array element that is out of bounds."},
    {FloatDenormalOperand, "An operand in a floating-point operation is denormal."},
    {FloatDivideByZero,
     "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
    {FloatInexactResult,
     "The result of a floating-point operation cannot be represented exactly as a decimal fraction."},
    {FloatInvalidOperation, "Invalid floating-point operation."},
    {FloatOverflow, "Floating-point operation overflow."},
    {FloatStackCheck, "The stack overflowed or underflowed as the result of a floating-point operation."},
    {FloatUnderflow, "Floating-point operation underflow."},
    {IntegerDivideByZero, "The thread tried to divide an integer value by an integer divisor of zero."},
    {IntegerOverflow, "Integer operation overflow."},
    {PrivilegedInstruction,
     "The thread tried to execute an instruction whose operation is not allowed in the current machine mode."},
    {StackOverflow, "The thread used up its stack."},
};

struct SignalCode {
    int signal;
    int signalCode; // si_code; kAnyCode matches every code of the signal
    quint32 code;
};

// A sentinel that must differ from every si_code value the table is compared against.
constexpr int kAnyCode = -1000000;

// First match wins, so the catch-all entry of a signal comes last.
constexpr SignalCode kSignalCodes[] = {
    {SIGSEGV, kAnyCode, AccessViolation},
    {SIGBUS, BUS_ADRALN, DatatypeMisalignment},
    {SIGBUS, kAnyCode, InPageError},
    {SIGILL, ILL_PRVOPC, PrivilegedInstruction},
    {SIGILL, ILL_PRVREG, PrivilegedInstruction},
    {SIGILL, kAnyCode, IllegalInstruction},
    {SIGFPE, FPE_INTDIV, IntegerDivideByZero},
    {SIGFPE, FPE_INTOVF, IntegerOverflow},
    {SIGFPE, FPE_FLTDIV, FloatDivideByZero},
    {SIGFPE, FPE_FLTOVF, FloatOverflow},
    {SIGFPE, FPE_FLTUND, FloatUnderflow},
    {SIGFPE, FPE_FLTRES, FloatInexactResult},
    {SIGFPE, FPE_FLTINV, FloatInvalidOperation},
    {SIGFPE, FPE_FLTSUB, ArrayBoundsExceeded},
    {SIGTRAP, TRAP_BRKPT, Breakpoint},
    {SIGTRAP, SI_KERNEL, Breakpoint}, // int3 on x86 arrives with SI_KERNEL
    {SIGTRAP, TRAP_TRACE, SingleStep},
};

} // namespace

// A linear search in which the first entry with the code wins; a code absent from the table gives
// the generic text.
QString exceptionCodeText(quint32 code)
{
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("Unknown exception.");
}

// For example, SIGFPE with FPE_INTDIV gives IntegerDivideByZero, and SIGBUS with BUS_ADRERR passes
// the BUS_ADRALN row and lands on the SIGBUS catch-all, giving InPageError.
quint32 faultCodeForSignal(int signal, int signalCode, bool inStackGuardArea)
{
    // Checked before the table, because the SIGSEGV catch-all would otherwise report a stack
    // overflow as AccessViolation.
    if (signal == SIGSEGV && inStackGuardArea)
        return StackOverflow;
    for (const SignalCode& entry : kSignalCodes) {
        if (entry.signal == signal && (entry.signalCode == kAnyCode || entry.signalCode == signalCode))
            return entry.code;
    }
    // Reached for signals with no row, such as SIGABRT, and for unlisted SIGFPE or SIGTRAP codes,
    // since those two signals have no catch-all row.
    return UnknownFault;
}

} // namespace execution_monitor_impl
