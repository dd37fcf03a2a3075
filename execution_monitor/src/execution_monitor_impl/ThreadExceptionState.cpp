#include "execution_monitor_impl/ThreadExceptionState.h"

#include "execution_monitor_impl/ExecutionMonitorImpl.h"
#include "execution_monitor_impl/FaultCodes.h"
#include "execution_monitor_impl/StackWalkerImplLinux.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace execution_monitor_impl {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kFaultSignalCount = int(std::size(kFaultSignals));

// Room for the whole report (symbol look-up, logging, the crash-report file)
// while the thread's own stack may be used up.
constexpr size_t kAlternateStackSize = 1024 * 1024;
// A fault this close below (or just above) the stack limit counts as a stack
// overflow; the kernel keeps a gap of this size below a growing stack.
constexpr quintptr kMinStackGuardArea = 1024 * 1024;
// A dying process never hangs longer than this while it writes its report.
constexpr unsigned kReportTimeLimitSeconds = 20;
std::atomic<unsigned> g_reportTimeLimitSeconds{kReportTimeLimitSeconds};

struct sigaction g_previousActions[kFaultSignalCount];
std::once_flag g_installOnce;
// The kernel thread id of the thread that is writing a crash report, or 0.
std::atomic<pid_t> g_reportingThread{0};

thread_local ThreadExceptionState* t_state = nullptr;
thread_local std::unique_ptr<ThreadExceptionState> t_ownedState;

int faultSignalIndex(int signal)
{
    for (int i = 0; i < kFaultSignalCount; ++i) {
        if (kFaultSignals[i] == signal)
            return i;
    }
    return -1;
}

// The fault takes its ordinary course: the handler that was there before,
// else the default action.
void chainToPreviousAction(int signal, siginfo_t* info, void* context)
{
    const int index = faultSignalIndex(signal);
    if (index >= 0) {
        const struct sigaction& previous = g_previousActions[index];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signal, info, context);
                return;
            }
        } else if (previous.sa_handler == SIG_IGN && signal == SIGTRAP) {
            return;
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    endProcessBySignal(signal);
}

// Gives signal its default action and lets it through on this thread.
void restoreDefaultAction(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    sigaddset(&signalSet, signal);
    pthread_sigmask(SIG_UNBLOCK, &signalSet, nullptr);
}

void startReportTimeLimit()
{
    restoreDefaultAction(SIGALRM);
    alarm(g_reportTimeLimitSeconds.load());
}

} // namespace

void setReportTimeLimitSeconds(unsigned seconds)
{
    g_reportTimeLimitSeconds.store(seconds);
}

namespace {

void onFaultSignal(int signal, siginfo_t* info, void* context)
{
    ThreadExceptionState* state = t_state;
    if (!state || !state->m_currentMonitor) {
        chainToPreviousAction(signal, info, context);
        return;
    }

    const pid_t self = gettid();
    pid_t reporting = 0;
    if (!g_reportingThread.compare_exchange_strong(reporting, self)) {
        // A fault while this thread reports ends the process at once; a fault
        // on another thread waits for the report under way to end the process.
        if (reporting == self)
            endProcessBySignal(signal);
        for (;;)
            pause();
    }
    startReportTimeLimit();

    const auto* processorContext = static_cast<const ucontext_t*>(context);
    state->m_exceptionPointers = FaultPointers{info, processorContext};
    const bool inGuardArea = state->isInStackGuardArea(reinterpret_cast<quintptr>(info->si_addr));
    const quint32 code = faultCodeForSignal(signal, info->si_code, inGuardArea);
    ExecutionMonitorImpl::onUnhandledException(exceptionCodeText(code), processorContext);
}

void installFaultSignalHandlers()
{
    // Everything the report needs that would load or allocate on first use is
    // prepared here, outside any signal handler.
    StackWalkerImplLinux::prepare();

    struct sigaction action {};
    action.sa_sigaction = onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one fault is reported, a further fault of this thread is not
    // delivered to the handler: the kernel ends the process by it at once.
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &action, &g_previousActions[i]);
}

} // namespace

ThreadExceptionState::ThreadExceptionState()
{
    std::call_once(g_installOnce, installFaultSignalHandlers);

    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* stackAddress = nullptr;
        size_t stackSize = 0;
        size_t guardSize = 0;
        if (pthread_attr_getstack(&attributes, &stackAddress, &stackSize) == 0)
            m_stackLow = reinterpret_cast<quintptr>(stackAddress);
        if (pthread_attr_getguardsize(&attributes, &guardSize) == 0)
            m_guardSize = guardSize;
        pthread_attr_destroy(&attributes);
    }

    // The alternate stack gets an inaccessible page below it, so that running
    // out of it faults instead of writing over other memory.
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapSize = kAlternateStackSize + pageSize;
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map != MAP_FAILED) {
        mprotect(map, pageSize, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(map) + pageSize;
        stack.ss_size = kAlternateStackSize;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, &m_previousAlternateStack) == 0) {
            m_alternateStack = map;
            m_alternateStackMapSize = mapSize;
            m_alternateStackInstalled = true;
        } else {
            munmap(map, mapSize);
        }
    }
}

ThreadExceptionState::~ThreadExceptionState()
{
    if (t_state == this)
        t_state = nullptr;
    if (m_alternateStackInstalled) {
        stack_t current{};
        const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
        if (sigaltstack(nullptr, &current) == 0
            && current.ss_sp == static_cast<char*>(m_alternateStack) + pageSize) {
            if (m_previousAlternateStack.ss_flags & SS_DISABLE) {
                stack_t disabled{};
                disabled.ss_flags = SS_DISABLE;
                sigaltstack(&disabled, nullptr);
            } else {
                sigaltstack(&m_previousAlternateStack, nullptr);
            }
        }
        munmap(m_alternateStack, m_alternateStackMapSize);
    }
}

ThreadExceptionState& ThreadExceptionState::current()
{
    if (!t_state) {
        t_ownedState.reset(new ThreadExceptionState());
        t_state = t_ownedState.get();
    }
    return *t_state;
}

ThreadExceptionState* ThreadExceptionState::find()
{
    return t_state;
}

bool ThreadExceptionState::isInStackGuardArea(quintptr address) const
{
    if (m_stackLow == 0)
        return false;
    const quintptr area = std::max(m_guardSize, kMinStackGuardArea);
    const quintptr lower = m_stackLow > area ? m_stackLow - area : 0;
    return address >= lower && address < m_stackLow + area;
}

void endProcessBySignal(int signal)
{
    restoreDefaultAction(signal);
    raise(signal);
    _exit(128 + signal);
}

void terminateProcess()
{
    const ThreadExceptionState* state = ThreadExceptionState::find();
    if (state && state->m_exceptionPointers.m_signalInfo)
        endProcessBySignal(state->m_exceptionPointers.m_signalInfo->si_signo);
    endProcessBySignal(SIGABRT);
}

} // namespace execution_monitor_impl
