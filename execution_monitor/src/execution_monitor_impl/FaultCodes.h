#pragma once

#include <QtGlobal>

class QString;

namespace execution_monitor_impl {

// Fault codes of the crash report, one per kind of fault; the values are the
// exception codes under which these faults are commonly known.
enum FaultCode : quint32 {
    UnknownFault = 0,
    DatatypeMisalignment = 0x80000002,
    Breakpoint = 0x80000003,
    SingleStep = 0x80000004,
    AccessViolation = 0xC0000005,
    InPageError = 0xC0000006,
    IllegalInstruction = 0xC000001D,
    NoncontinuableException = 0xC0000025,
    InvalidDisposition = 0xC0000026,
    ArrayBoundsExceeded = 0xC000008C,
    FloatDenormalOperand = 0xC000008D,
    FloatDivideByZero = 0xC000008E,
    FloatInexactResult = 0xC000008F,
    FloatInvalidOperation = 0xC0000090,
    FloatOverflow = 0xC0000091,
    FloatStackCheck = 0xC0000092,
    FloatUnderflow = 0xC0000093,
    IntegerDivideByZero = 0xC0000094,
    IntegerOverflow = 0xC0000095,
    PrivilegedInstruction = 0xC0000096,
    StackOverflow = 0xC00000FD,
};

// The description of a fault code; "Unknown exception." for any other code.
QString exceptionCodeText(quint32 code);

// The fault code of a fault signal with its si_code; inStackGuardArea tells
// whether the fault address lies in the guard area at the thread's stack limit.
quint32 faultCodeForSignal(int signal, int signalCode, bool inStackGuardArea);

} // namespace execution_monitor_impl
