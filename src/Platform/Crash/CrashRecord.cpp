/*
 * Turns crash records left by ended processes into crash reports. filePendingCrashRecords drives
 * the work: claimAll locks and reads the record files, parse splits the bytes into fields,
 * crashDiagnostic builds JSON in which frames are tied to binaries through the saved memory map,
 * and CrashReports::file stores the result. A claimed record keeps its descriptor, and with it the
 * lock, until the object is destroyed, so deletion happens under the lock and only after filing
 * has succeeded. A field that does not parse is left unset instead of stopping the run.
 */
#include "Platform/Crash/CrashRecord.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Crash/CrashReports.h"

namespace brevant {

namespace {

// Limit on what claimAll keeps of one record, so an oversized file cannot fill memory; parse copes
// with the cut end.
constexpr std::size_t maxRecordBytes = 16 * 1024 * 1024;

// Undoes the escaping that keeps a value on one line: backslash and n become a line feed, and a
// backslash before another character yields that character. Pairs are consumed left to right, so
// two backslashes followed by n give one backslash and a plain n. A lone backslash at the end is
// kept.
std::string unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out += value[i + 1] == 'n' ? '\n' : value[i + 1];
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Succeeds only when the whole text is a number: "12ab", an empty string and a value too large for
// T give nullopt, as does a minus sign for an unsigned T.
template <typename T>
std::optional<T> number(std::string_view text, int base = 10)
{
    // std::from_chars takes no 0x prefix. A bare "0x" is left alone and then fails, because
    // parsing stops at the x.
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::string path;
    std::string line;
};

// Expects the layout of /proc/self/maps: start-end, permissions, offset, device, inode and an
// optional path. A line with a missing field or a bad number is skipped and the rest are still
// used.
std::vector<Mapping> parseMaps(std::string_view maps)
{
    std::vector<Mapping> out;
    std::istringstream in{std::string(maps)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode))
            continue;
        const auto dash = range.find('-');
        if (dash == std::string::npos)
            continue;
        const auto start = number<std::uint64_t>(std::string_view(range).substr(0, dash), 16);
        const auto end = number<std::uint64_t>(std::string_view(range).substr(dash + 1), 16);
        const auto off = number<std::uint64_t>(offset, 16);
        if (!start || !end || !off)
            continue;
        std::string path;
        // The path is the whole rest of the line because it may contain spaces. An anonymous
        // mapping has nothing left here and keeps an empty path.
        std::getline(fields >> std::ws, path);
        out.push_back({*start, *end, *off, path, line});
    }
    return out;
}

// The end is exclusive, so an address equal to one mapping's end can only belong to another. The
// pointer refers into maps and is valid only as long as that vector is unchanged.
const Mapping* mappingOf(const std::vector<Mapping>& maps, std::uint64_t address)
{
    for (const Mapping& m : maps)
        if (m.start <= address && address < m.end)
            return &m;
    return nullptr;
}

// A binary is usually mapped in several pieces, so the address where the file begins is the start
// of the piece with offset 0, not the start of the piece that was hit.
std::uint64_t loadBase(const std::vector<Mapping>& maps, const Mapping& hit)
{
    for (const Mapping& m : maps)
        if (m.path == hit.path && m.offset == 0)
            return m.start;
    // Without such a piece the base is worked out: start 0x7f0000028000 with offset 0x28000 gives
    // 0x7f0000000000. The comparison keeps the unsigned subtraction from wrapping.
    return hit.start >= hit.offset ? hit.start - hit.offset : hit.start;
}

std::string hexAddress(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The key needs both numbers because codes are reused between signals: code 1 is SEGV_MAPERR for
// SIGSEGV but BUS_ADRALN for SIGBUS. Unlisted pairs give nullptr.
const char* codeName(std::int64_t signal, std::int64_t code)
{
    static const std::map<std::pair<std::int64_t, std::int64_t>, const char*> names = {
        {{SIGSEGV, 1}, "SEGV_MAPERR"}, {{SIGSEGV, 2}, "SEGV_ACCERR"},  {{SIGSEGV, 3}, "SEGV_BNDERR"},
        {{SIGSEGV, 4}, "SEGV_PKUERR"}, {{SIGBUS, 1}, "BUS_ADRALN"},    {{SIGBUS, 2}, "BUS_ADRERR"},
        {{SIGBUS, 3}, "BUS_OBJERR"},   {{SIGBUS, 4}, "BUS_MCEERR_AR"}, {{SIGBUS, 5}, "BUS_MCEERR_AO"},
        {{SIGILL, 1}, "ILL_ILLOPC"},   {{SIGILL, 2}, "ILL_ILLOPN"},    {{SIGILL, 3}, "ILL_ILLADR"},
        {{SIGILL, 4}, "ILL_ILLTRP"},   {{SIGILL, 5}, "ILL_PRVOPC"},    {{SIGILL, 6}, "ILL_PRVREG"},
        {{SIGILL, 7}, "ILL_COPROC"},   {{SIGILL, 8}, "ILL_BADSTK"},    {{SIGFPE, 1}, "FPE_INTDIV"},
        {{SIGFPE, 2}, "FPE_INTOVF"},   {{SIGFPE, 3}, "FPE_FLTDIV"},    {{SIGFPE, 4}, "FPE_FLTOVF"},
        {{SIGFPE, 5}, "FPE_FLTUND"},   {{SIGFPE, 6}, "FPE_FLTRES"},    {{SIGFPE, 7}, "FPE_FLTINV"},
        {{SIGFPE, 8}, "FPE_FLTSUB"},   {{SIGTRAP, 1}, "TRAP_BRKPT"},   {{SIGTRAP, 2}, "TRAP_TRACE"},
        {{SIGTRAP, 3}, "TRAP_BRANCH"}, {{SIGTRAP, 4}, "TRAP_HWBKPT"},  {{SIGSYS, 1}, "SYS_SECCOMP"},
    };
    const auto it = names.find({signal, code});
    return it == names.end() ? nullptr : it->second;
}

} // namespace

// Reads line by line in two modes. Between "maps" and "end" each line is copied as it stands;
// elsewhere a line is a marker or "key: value", and other lines are skipped. The "crash" marker
// decides whether later keys are header entries or crash fields.
CrashRecord CrashRecord::parse(std::string_view bytes)
{
    CrashRecord record;
    bool inMaps = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t newline = bytes.find('\n', at);
        const std::string_view line =
            bytes.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        // The last line may lack its newline when a record was cut short; it is still handled, and
        // the loop then ends.
        at = newline == std::string_view::npos ? bytes.size() : newline + 1;
        if (inMaps) {
            if (line == "end") {
                inMaps = false;
                continue;
            }
            record.maps.append(line).append("\n");
            continue;
        }
        if (line == "crash") {
            record.crashed = true;
            continue;
        }
        if (line == "maps") {
            inMaps = true;
            continue;
        }
        // Splitting at the first ": " leaves later ones in the value, as in an exception message
        // such as "open: no such file".
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos)
            continue;
        const std::string key(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 2);
        // The exception keys are tested before the crashed check, so they are accepted on either
        // side of the "crash" marker and never land in the header.
        if (key == "exception-type") {
            record.exceptionType = unescape(value);
        } else if (key == "exception-what") {
            record.exceptionWhat = unescape(value);
        } else if (!record.crashed) {
            // emplace keeps the first value of a repeated header key, while a repeated crash field
            // below takes the last one.
            record.header.emplace(key, unescape(value));
        } else if (key == "signal") {
            record.signal = number<std::int64_t>(value);
        } else if (key == "code") {
            record.code = number<std::int64_t>(value);
        } else if (key == "address") {
            record.address = number<std::uint64_t>(value, 16);
        } else if (key == "sender") {
            record.sender = number<std::int64_t>(value);
        } else if (key == "time") {
            record.time = number<std::int64_t>(value);
        } else if (key == "frame") {
            if (const auto address = number<std::uint64_t>(value, 16))
                record.frames.push_back(*address);
        }
    }
    return record;
}

// Walks the program headers to the PT_NOTE segments and searches their notes for the GNU build-id.
// Only 64-bit files are read, and the limits on header count and segment size bound the work on a
// damaged file.
std::string elfBuildId(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 256)
        return {};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        // A note segment that could not be read in full leaves the stream failed, and seeking
        // would then fail for the remaining headers too.
        in.clear();
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof program));
        if (!in.read(reinterpret_cast<char*>(&program), sizeof program))
            return {};
        if (program.p_type != PT_NOTE || program.p_filesz > 65536)
            continue;
        std::string notes(program.p_filesz, '\0');
        in.seekg(static_cast<std::streamoff>(program.p_offset));
        if (!in.read(notes.data(), static_cast<std::streamsize>(notes.size())))
            continue;
        std::size_t at = 0;
        // Name and descriptor are each padded to a multiple of four, so a length of 5 takes 8
        // bytes and a length of 4 takes 4.
        const auto align4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
        while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.data() + at, sizeof note);
            const std::uint64_t nameAt = at + sizeof note;
            const std::uint64_t descAt = nameAt + align4(note.n_namesz);
            // The lengths come from the file. This check keeps the name comparison and the hex
            // loop below inside the buffer.
            if (descAt + note.n_descsz > notes.size())
                break;
            // The name length of 4 counts the terminating zero, which memcmp compares as well.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4
                && std::memcmp(notes.data() + nameAt, "GNU", 4) == 0) {
                std::string hex;
                for (std::uint64_t k = 0; k < note.n_descsz; ++k) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(notes[descAt + k]));
                    hex += pair;
                }
                return hex;
            }
            at = descAt + align4(note.n_descsz);
        }
    }
    return {};
}

// A positive code that codeName does not know is printed as a number: code 128 at address 0 gives
// "si_code 128 at 0x0".
std::string terminationReason(std::int64_t signal, std::int64_t code, std::uint64_t address,
                              std::optional<std::int64_t> sender)
{
    // On Linux a code of zero or below marks a signal sent by a process, as with kill or abort, so
    // the sender is named and the address is left out.
    if (code <= 0)
        return "sent by pid " + std::to_string(sender.value_or(0));
    if (const char* name = codeName(signal, code))
        return std::string(name) + " at " + hexAddress(address);
    return "si_code " + std::to_string(code) + " at " + hexAddress(address);
}

// The keys written here are the ones CrashReports::Report::fromDiagnostic and CrashReports::frame
// look up, so a renamed key must change in both places. Fields the record lacks are omitted or
// left as empty strings.
nlohmann::json crashDiagnostic(const CrashRecord& record,
                               const std::function<std::string(const std::string&)>& buildIdOf)
{
    using nlohmann::json;
    const auto head = [&](const char* key) {
        const auto it = record.header.find(key);
        return it == record.header.end() ? std::string() : it->second;
    };
    json meta = json::object();
    meta["appVersion"] = head("version");
    meta["appBuildVersion"] = head("build");
    std::string os = head("os");
    if (const std::string kernel = head("kernel"); !kernel.empty())
        os += (os.empty() ? "" : ", ") + kernel;
    meta["osVersion"] = os;
    meta["platformArchitecture"] = head("architecture");
    meta["deviceType"] = head("device");
    if (const auto pid = number<std::int32_t>(head("pid")))
        meta["pid"] = *pid;
    if (record.signal)
        meta["signal"] = *record.signal;
    if (record.signal && record.code)
        meta["terminationReason"] =
            terminationReason(*record.signal, *record.code, record.address.value_or(0), record.sender);

    const std::vector<Mapping> maps = parseMaps(record.maps);
    // The address is looked up as a memory access only for SIGSEGV and SIGBUS with a positive
    // code; a signal sent by a process has no faulting address.
    if (record.signal && record.code && *record.code > 0 && record.address
        && (*record.signal == SIGSEGV || *record.signal == SIGBUS)) {
        const Mapping* region = mappingOf(maps, *record.address);
        meta["virtualMemoryRegionInfo"] =
            region != nullptr ? region->line : hexAddress(*record.address) + " is not in any mapped region";
    }
    if (record.exceptionType) {
        json reason = {{"exceptionName", *record.exceptionType}};
        if (record.exceptionWhat)
            reason["composedMessage"] = *record.exceptionWhat;
        meta["exceptionReason"] = reason;
    }

    // Frames nest callee first: each caller is the first sub-frame of the frame it called.
    std::map<std::string, std::string> buildIds;
    json chain;
    // Going from the outermost caller inwards lets each frame wrap the chain built so far. Frames
    // A, B, C, with A faulting, become C, then B holding C, then A holding B, so A ends up as the
    // root.
    for (auto it = record.frames.rbegin(); it != record.frames.rend(); ++it) {
        json frame = {{"address", *it}};
        if (const Mapping* m = mappingOf(maps, *it); m != nullptr && !m->path.empty()) {
            const std::uint64_t base = loadBase(maps, *m);
            const std::string name = std::filesystem::path(m->path).filename().string();
            frame["binaryName"] = name;
            // Each path is looked up at most once per record, since many frames share a binary.
            // Names such as [vdso] are not files and keep an empty build-id.
            auto [found, fresh] = buildIds.try_emplace(m->path);
            if (fresh && m->path.front() == '/')
                found->second = buildIdOf(m->path);
            frame["binaryUUID"] = found->second;
            // The offset does not depend on where the binary was loaded: address 0x7f0000028123
            // with base 0x7f0000000000 gives 0x28123.
            frame["offsetIntoBinaryTextSegment"] = *it - base;
        }
        if (!chain.is_null())
            frame["subFrames"] = json::array({chain});
        chain = frame;
    }
    json thread = {{"threadAttributed", true},
                   {"callStackRootFrames", chain.is_null() ? json::array() : json::array({chain})}};
    return {{"diagnosticMetaData", meta},
            {"callStackTree", {{"callStackPerThread", true}, {"callStacks", json::array({thread})}}}};
}

PendingCrashRecord::PendingCrashRecord(std::filesystem::path path, int fd, std::string bytes,
                                       std::filesystem::file_time_type modified)
    : path_(std::move(path)), fd_(fd), bytes_(std::move(bytes)), modified_(modified)
{}

// Closing the descriptor also gives up the lock, so the object has to outlive the filing and
// removal of its record.
PendingCrashRecord::~PendingCrashRecord()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock
// the new object now holds.
PendingCrashRecord::PendingCrashRecord(PendingCrashRecord&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), bytes_(std::move(other.bytes_)),
      modified_(other.modified_)
{}

// A folder that cannot be listed gives an empty result, and a file that cannot be opened or locked
// is passed over without affecting the others.
std::vector<PendingCrashRecord> PendingCrashRecord::claimAll(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The prefix has 9 characters and the suffix 4, so more than 13 means there is something
        // between them.
        if (name.rfind(".pending-", 0) == 0 && name.size() > 13 && name.ends_with(".rec"))
            names.push_back(it->path());
    }
    std::sort(names.begin(), names.end());
    std::vector<PendingCrashRecord> out;
    for (const auto& path : names) {
        // Only regular files are read: a planted FIFO or link is skipped.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info {};
        // The lock is tried only on a regular file, and LOCK_NB makes one held elsewhere fail at
        // once instead of waiting for its owner.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0 || bytes.size() >= maxRecordBytes)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (bytes.size() > maxRecordBytes)
            bytes.resize(maxRecordBytes);
        // The constructor is private and out of reach for emplace_back, so the object is built
        // here and moved in, taking the descriptor with it.
        out.emplace_back(PendingCrashRecord(path, fd, std::move(bytes), std::filesystem::last_write_time(path, error)));
    }
    return out;
}

void PendingCrashRecord::remove()
{
    std::error_code error;
    std::filesystem::remove(path_, error);
}

// The count returned includes records whose report could not be written; those stay on disk and
// can be claimed again.
std::size_t filePendingCrashRecords(const std::filesystem::path& folder, const std::string& appName,
                                    const std::function<std::string(const std::string&)>& buildIdOf)
{
    std::vector<PendingCrashRecord> records = PendingCrashRecord::claimAll(folder);
    std::vector<CrashReports::Payload> payloads;
    for (const PendingCrashRecord& pending : records) {
        const CrashRecord record = CrashRecord::parse(pending.bytes());
        CrashReports::Payload payload;
        if (record.time) {
            payload.endTime = std::chrono::system_clock::time_point(std::chrono::seconds(*record.time));
        } else {
            // The file clock may have another epoch than the system clock, so only the age is
            // carried over: a file changed 90 seconds ago gives the current system time minus 90
            // seconds.
            payload.endTime = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                pending.modified() - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
        }
        if (record.crashed)
            payload.crashDiagnostics.push_back(crashDiagnostic(record, buildIdOf));
        // A payload is added even without a diagnostic, because filed[i] below must refer to
        // records[i].
        payloads.push_back(std::move(payload));
    }
    const std::vector<bool> filed = CrashReports::file(folder, payloads, appName);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (filed[i])
            records[i].remove();
    return records.size();
}

} // namespace brevant
