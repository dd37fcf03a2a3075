#include "execution_monitor_impl/StackWalkerImplLinux.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/uio.h>
#include <unistd.h>

namespace execution_monitor_impl {

namespace {

// Frames of the walker and of a signal handler's report that lie above the
// walked context's point.
constexpr int kOwnFramesAllowance = 64;

// The main executable: dladdr names it by the command it was started with, so
// its real path is taken once from /proc.
struct MainExecutable {
    const void* base = nullptr;
    QString path;
};

MainExecutable& mainExecutable()
{
    static MainExecutable executable;
    return executable;
}

std::once_flag g_prepareOnce;

void prepareOnce()
{
    // The first backtrace loads the unwinder library; do it now.
    void* frames[4];
    backtrace(frames, 4);

    MainExecutable& executable = mainExecutable();
    Dl_info info{};
    const auto* programHeaders = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    if (programHeaders && dladdr(programHeaders, &info))
        executable.base = info.dli_fbase;
    QByteArray path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length > 0)
        executable.path = QString::fromLocal8Bit(path.constData(), length);
}

QString demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && text) {
        const QString result = QString::fromLocal8Bit(text);
        std::free(text);
        return result;
    }
    return QString::fromLocal8Bit(name);
}

// Reads memory that may not be mapped, without faulting.
bool readMemory(quintptr address, void* buffer, size_t size)
{
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

// Follows the saved frame-pointer chain from rbp; used where the unwinder
// cannot continue from the faulting point (a jump to an unmapped address,
// code without unwind tables).
void appendFramePointerChain(quintptr framePointer, int capacity, std::vector<quintptr>& addresses)
{
    while (int(addresses.size()) < capacity && framePointer != 0 && framePointer % sizeof(void*) == 0) {
        quintptr record[2] = {0, 0}; // saved frame pointer, return address
        if (!readMemory(framePointer, record, sizeof(record)) || record[1] == 0)
            break;
        addresses.push_back(record[1]);
        if (record[0] <= framePointer)
            break;
        framePointer = record[0];
    }
}

} // namespace

StackWalkerImplLinux::StackWalkerImplLinux(const ucontext_t* context)
    : m_context(context ? std::make_unique<ucontext_t>(*context) : nullptr)
{
}

StackWalkerImplLinux::~StackWalkerImplLinux() = default;

void StackWalkerImplLinux::prepare()
{
    std::call_once(g_prepareOnce, prepareOnce);
}

StackFrame StackWalkerImplLinux::frameForAddress(quintptr address, bool exact)
{
    StackFrame frame;
    frame.m_address = address;
    // A return address may already lie past the end of the calling function.
    const quintptr lookup = exact || address == 0 ? address : address - 1;
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (dladdr1(reinterpret_cast<void*>(lookup), &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0)
        return frame;
    const MainExecutable& executable = mainExecutable();
    if (executable.base && info.dli_fbase == executable.base && !executable.path.isEmpty())
        frame.m_moduleName = executable.path;
    else if (info.dli_fname)
        frame.m_moduleName = QString::fromLocal8Bit(info.dli_fname);
    // dladdr gives the nearest exported symbol below the address; it names the
    // frame only when the address lies inside that symbol.
    if (info.dli_sname && info.dli_saddr) {
        const quintptr start = reinterpret_cast<quintptr>(info.dli_saddr);
        const bool inside = !symbol || symbol->st_size == 0 || lookup < start + symbol->st_size;
        if (inside)
            frame.m_symbolName = demangled(info.dli_sname);
    }
    return frame;
}

QList<StackFrame> StackWalkerImplLinux::walk(int skip, int maxFrames)
{
    QList<StackFrame> frames;
    skip = std::max(skip, 0);
    if (maxFrames <= 0)
        return frames;
    prepare();

    const int capacity = maxFrames + kOwnFramesAllowance;
    std::vector<void*> raw(size_t(capacity), nullptr);
    const int count = backtrace(raw.data(), capacity);
    std::vector<quintptr> addresses;
    addresses.reserve(size_t(capacity));
    bool firstIsExact = false;

    if (m_context) {
        // The unwinder passes through the signal frame to the faulting point,
        // which it reports with its exact address: start there.
        const auto instruction = quintptr(m_context->uc_mcontext.gregs[REG_RIP]);
        const auto found = std::find(raw.begin(), raw.begin() + count, reinterpret_cast<void*>(instruction));
        addresses.push_back(instruction);
        if (found != raw.begin() + count) {
            for (auto it = found + 1; it != raw.begin() + count; ++it)
                addresses.push_back(reinterpret_cast<quintptr>(*it));
        } else {
            appendFramePointerChain(quintptr(m_context->uc_mcontext.gregs[REG_RBP]), capacity, addresses);
        }
        firstIsExact = true;
    } else {
        // Without a context the walk starts at its caller.
        for (int i = 1; i < count; ++i)
            addresses.push_back(reinterpret_cast<quintptr>(raw[size_t(i)]));
    }

    const int last = std::min(int(addresses.size()), maxFrames);
    for (int i = skip; i < last; ++i)
        frames.append(frameForAddress(addresses[size_t(i)], firstIsExact && i == 0));
    return frames;
}

} // namespace execution_monitor_impl
