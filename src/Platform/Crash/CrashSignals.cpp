#include "Platform/Crash/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/utsname.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include "Platform/Core/PosixFile.h"

namespace brevant {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t alternateStackSize = 64 * 1024;
constexpr int maxFrames = 128;

// Everything the handler touches exists before it can run; nothing is allocated inside it.
int recordFd = -1;
pid_t recordPid = 0;
std::atomic<bool> handling{false};
std::atomic<bool> installed{false};
char recordPathText[4096] = {};
char mapsChunk[4096];
void* frames[maxFrames];
std::vector<char> alternateStack;

// Appends to the record with write(2) only, retrying short writes.
void put(const char* text, std::size_t size)
{
    if (recordFd >= 0)
        writeAll(recordFd, text, size);
}

void put(const char* text)
{
    put(text, std::strlen(text));
}

void putDecimal(long long value)
{
    char digits[24];
    std::size_t n = 0;
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[sizeof digits - 1 - n++] = '-';
    put(digits + sizeof digits - n, n);
}

void putHex(std::uintptr_t value)
{
    char digits[2 + 2 * sizeof value];
    digits[0] = '0';
    digits[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof value; ++i)
        digits[sizeof digits - 1 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xf];
    put(digits, sizeof digits);
}

void putLine(const char* key, const std::string& value)
{
    put(key);
    put(": ");
    // One value per line: line breaks inside a value are escaped.
    for (const char c : value) {
        if (c == '\n')
            put("\\n");
        else if (c == '\\')
            put("\\\\");
        else
            put(&c, 1);
    }
    put("\n");
}

std::uintptr_t faultingPc(const void* context)
{
    if (context == nullptr)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void restoreDefaults()
{
    for (const int sig : fatalSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

void onFatalSignal(int sig, siginfo_t* info, void* context)
{
    // A forked child shares the descriptor but is not the process the record describes.
    if (::getpid() != recordPid || handling.exchange(true)) {
        if (::getpid() == recordPid) {
            // Another thread is writing the record and will end the process.
            for (;;)
                ::pause();
        }
        restoreDefaults();
        ::raise(sig);
        return;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);

    put("crash\n");
    put("signal: ");
    putDecimal(sig);
    put("\ncode: ");
    putDecimal(info != nullptr ? info->si_code : 0);
    put("\naddress: ");
    putHex(info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    put("\n");
    if (info != nullptr && info->si_code <= 0) {
        put("sender: ");
        putDecimal(info->si_pid);
        put("\n");
    }
    put("time: ");
    putDecimal(static_cast<long long>(now.tv_sec));
    put("\n");

    const std::uintptr_t pc = faultingPc(context);
    if (pc != 0) {
        put("frame: ");
        putHex(pc);
        put("\n");
    }
    const int count = ::backtrace(frames, maxFrames);
    // Our own frames come first; the caller's start after the faulting address, or after the
    // kernel's return trampoline when the address is not on the list.
    int first = 1;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
            first = i + 1;
            break;
        }
    }
    if (pc == 0 || first == 1)
        first = count > 2 ? 2 : count;
    for (int i = first; i < count; ++i) {
        put("frame: ");
        putHex(reinterpret_cast<std::uintptr_t>(frames[i]));
        put("\n");
    }

    put("maps\n");
    // A plain name: building a path would allocate in a crashed process.
    const UniqueFd maps = openFileAt(AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps.get() >= 0)
        readEach(maps.get(), mapsChunk, [](std::string_view block) {
            put(block.data(), block.size());
            return true;
        });
    put("end\n");
    ::fsync(recordFd);

    // Die by the same signal: with the default action restored, re-raising ends the process.
    restoreDefaults();
    ::raise(sig);
}

[[noreturn]] void onTerminate()
{
    if (recordFd >= 0 && ::getpid() == recordPid) {
        if (const std::exception_ptr current = std::current_exception()) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            std::string typeName = type != nullptr ? type->name() : "unknown";
            int status = 0;
            if (char* demangled = abi::__cxa_demangle(typeName.c_str(), nullptr, nullptr, &status)) {
                typeName = demangled;
                std::free(demangled);
            }
            putLine("exception-type", typeName);
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                putLine("exception-what", e.what());
            } catch (...) {}
        }
    }
    std::abort();
}

std::string firstLineOf(const char* file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string osReleaseName()
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                std::string value = line.substr(12);
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                    value = value.substr(1, value.size() - 2);
                return value;
            }
        }
    }
    return "Linux";
}

void writeHeader(const CrashBuildFacts& facts)
{
    struct utsname uts {};
    ::uname(&uts);
    put("brevant crash record 1\n");
    putLine("app", facts.appName);
    putLine("version", facts.appVersion);
    putLine("build", facts.buildVersion);
    putLine("os", osReleaseName());
    putLine("kernel", std::string(uts.sysname) + " " + uts.release);
    putLine("architecture", uts.machine);
    const std::string product = firstLineOf("/sys/class/dmi/id/product_name");
    putLine("device", product.empty() ? std::string("unknown") : product);
    putLine("pid", std::to_string(recordPid));
    putLine("start", std::to_string(static_cast<long long>(std::time(nullptr))));
}

} // namespace

bool CrashSignals::install(const std::filesystem::path& folder, const CrashBuildFacts& facts)
{
    if (installed.load())
        return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    recordPid = ::getpid();
    const std::filesystem::path path = folder / (std::string(recordPrefix) + std::to_string(recordPid) + recordSuffix);
    const std::string pathText = path.string();
    if (pathText.size() >= sizeof recordPathText)
        return false;
    const auto create = [&] {
        return ::open(pathText.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST) {
        // An unfiled record of an earlier process that had the same pid: moved aside, it is
        // still filed at this launch.
        const std::string aside = (folder
                                   / (std::string(recordPrefix) + std::to_string(recordPid) + "-"
                                      + std::to_string(static_cast<long long>(std::time(nullptr))) + recordSuffix))
                                      .string();
        if (::rename(pathText.c_str(), aside.c_str()) == 0)
            fd = create();
    }
    if (fd < 0)
        return false;
    // The lock tells the next launch that this record's process is still running.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    recordFd = fd;
    std::memcpy(recordPathText, pathText.c_str(), pathText.size() + 1);
    writeHeader(facts);

    // The first call loads the unwinder, which allocates; the handler's calls then do not.
    ::backtrace(frames, maxFrames);

    alternateStack.assign(alternateStackSize, 0);
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    for (const int sig : fatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
    std::set_terminate(onTerminate);
    std::atexit([] { removeRecordOnCleanExit(); });
    installed.store(true);
    return true;
}

std::filesystem::path CrashSignals::recordPath()
{
    return recordFd >= 0 ? std::filesystem::path(recordPathText) : std::filesystem::path();
}

void CrashSignals::removeRecordOnCleanExit()
{
    if (recordFd < 0 || ::getpid() != recordPid)
        return;
    restoreDefaults();
    ::unlink(recordPathText);
    ::close(recordFd);
    recordFd = -1;
}

} // namespace brevant
