/*
 * Turns crash diagnostics in JSON into readable text reports, stores them in a folder and supplies
 * the texts for mailing them. Filing converts each diagnostic to a Report, derives a file name
 * from its date and content, writes the formatted text and then prunes the oldest reports. The
 * call stacks stay JSON text inside the Report and are parsed again when it is formatted. File
 * names carry the order: they begin with a fixed prefix and a UTC time, so sorting by name sorts
 * by date, which both pruning and listing depend on.
 */
#include "Platform/Crash/CrashReports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/Sha256.h"

namespace brevant {

namespace {

using nlohmann::json;

// The expanded pattern has to fit 64 bytes with its terminator; both patterns used here take 19
// characters for a four-digit year.
std::string utcText(std::chrono::system_clock::time_point when, const char* pattern)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

// Fills labels to a 14-character column so the values line up: "App:" gets 10 spaces and
// "Architecture:" gets one.
std::string padded(std::string label)
{
    if (label.size() < 14)
        label.append(14 - label.size(), ' ');
    return label;
}

// Zero-padded to 16 digits, unlike the addresses in the termination text, so the columns of the
// frame list stay aligned.
std::string hex16(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length, and 0 marks a byte that cannot start a
        // character, such as a stray continuation byte. The length is checked against the end of
        // the input before any further byte is read.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool ok = length != 0 && i + length <= bytes.size();
        std::uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            ok = (next >> 6) == 0x2;
            code = (code << 6) | (next & 0x3f);
        }
        if (ok && length > 1) {
            // The smallest code point for each length rules out overlong forms: C0 80 decodes to
            // 0, which is below 0x80. C3 A9 decodes to 0xE9 and passes. Surrogates and values
            // above 0x10FFFF are refused too.
            static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }
        if (ok) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xef\xbf\xbd";
            // Moving on by only one byte after a failure lets a valid character right behind a
            // broken sequence survive: E2 41 becomes U+FFFD and then A.
            ++i;
        }
    }
    return out;
}

// A missing key and a value of another type are treated alike, so a malformed field only drops out
// of the report. Floating-point numbers do not count as integers here.
template <typename T>
std::optional<T> integerAt(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<T>();
}

std::optional<std::string> textAt(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// By default dump throws on invalid UTF-8, and exception messages can hold arbitrary bytes; the
// replace handler puts U+FFFD there instead. The indent of -1 keeps the output on one line.
std::string dumped(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Decides what pruning may delete and what is listed. Pending records live in the same folder and
// must not match, so a change to fileName has to be matched here.
bool isReportName(const std::string& name)
{
    return name.starts_with("Crash ") && name.ends_with(".txt");
}

// Accepts each JSON number form an address can arrive in, since a value above the signed 64-bit
// range does not fit a plain signed read.
std::optional<std::uint64_t> unsignedAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    // A negative integer is taken as the same 64 bits read unsigned, so -1 becomes
    // 0xffffffffffffffff.
    if (it->is_number_integer())
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    const double value = it->get<double>();
    // The bound is 2 to the power of 64, the first value that no longer fits; converting it would
    // be undefined. Writing the test as a negation turns NaN away as well.
    if (!(value >= 0.0 && value < 18446744073709551616.0))
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

} // namespace

// Does not demand a complete diagnostic: missing texts become empty strings, missing numbers stay
// unset, and a value that is not an object gives a report with little more than name and date.
CrashReports::Report CrashReports::Report::fromDiagnostic(const json& diagnostic,
                                                          std::chrono::system_clock::time_point date,
                                                          std::string appName)
{
    const json meta = diagnostic.is_object() && diagnostic.contains("diagnosticMetaData")
                          ? diagnostic.at("diagnosticMetaData")
                          : json::object();
    Report report;
    report.appName = std::move(appName);
    report.appVersion = textAt(meta, "appVersion").value_or("");
    report.buildVersion = textAt(meta, "appBuildVersion").value_or("");
    report.osVersion = textAt(meta, "osVersion").value_or("");
    report.architecture = textAt(meta, "platformArchitecture").value_or("");
    report.deviceType = textAt(meta, "deviceType").value_or("");
    report.processID = integerAt<std::int32_t>(meta, "pid");
    report.date = date;
    // crashDiagnostic writes neither of these two keys, so they are set only for diagnostics from
    // another source. Its C++ exceptions arrive under "exceptionReason" below.
    report.exceptionType = integerAt<std::int64_t>(meta, "exceptionType");
    report.exceptionCode = integerAt<std::int64_t>(meta, "exceptionCode");
    report.signal = integerAt<std::int64_t>(meta, "signal");
    report.terminationReason = textAt(meta, "terminationReason");
    report.memoryRegionInfo = textAt(meta, "virtualMemoryRegionInfo");
    if (meta.is_object() && meta.contains("exceptionReason")) {
        const json& reason = meta.at("exceptionReason");
        report.objCExceptionName = textAt(reason, "exceptionName");
        report.objCExceptionMessage = textAt(reason, "composedMessage");
    }
    // An empty object stands in for a missing tree, which threads reads as no call stacks.
    report.callStackTree = diagnostic.is_object() && diagnostic.contains("callStackTree")
                               ? dumped(diagnostic.at("callStackTree"))
                               : std::string("{}");
    // Kept in full because it is printed at the end of the report and its hash becomes part of the
    // file name.
    report.rawJSON = dumped(diagnostic);
    return report;
}

// The numbers start at 1, hence the shift by one: 1 gives EXC_BAD_ACCESS and 13 gives
// EXC_CORPSE_NOTIFY.
std::string CrashReports::exceptionTypeName(std::int64_t type)
{
    static constexpr const char* names[] = {
        "EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",   "EXC_EMULATION", "EXC_SOFTWARE",
        "EXC_BREAKPOINT", "EXC_SYSCALL",         "EXC_MACH_SYSCALL", "EXC_RPC_ALERT", "EXC_CRASH",
        "EXC_RESOURCE",   "EXC_GUARD",           "EXC_CORPSE_NOTIFY"};
    return type >= 1 && type <= 13 ? names[type - 1] : "EXC_UNKNOWN";
}

std::string CrashReports::signalName(std::int64_t signal)
{
    static constexpr const char* names[] = {"SIGHUP",  "SIGINT", "SIGQUIT", "SIGILL",  "SIGTRAP",
                                            "SIGABRT", "SIGEMT", "SIGFPE",  "SIGKILL", "SIGBUS",
                                            "SIGSEGV", "SIGSYS", "SIGPIPE", "SIGALRM", "SIGTERM"};
    return signal >= 1 && signal <= 15 ? names[signal - 1] : "SIG" + std::to_string(signal);
}

std::optional<CrashReports::Frame> CrashReports::frame(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto address = unsignedAt(object, "address");
    if (!address)
        return std::nullopt;
    Frame frame;
    frame.address = *address;
    frame.binaryName = textAt(object, "binaryName").value_or("???");
    frame.binaryUUID = textAt(object, "binaryUUID").value_or("");
    frame.offset = unsignedAt(object, "offsetIntoBinaryTextSegment").value_or(0);
    return frame;
}

// Reverses the nesting built by crashDiagnostic: the root becomes frame 0, and each step into the
// sub-frames adds the next caller. Text that is not valid JSON, or a stack that is not an object,
// gives an empty list.
std::vector<CrashReports::Thread> CrashReports::threads(std::string_view callStackTree)
{
    // With exceptions switched off, a parse error yields a discarded value, which the is_object
    // test below filters out.
    const json tree = json::parse(callStackTree, nullptr, false);
    if (!tree.is_object() || !tree.contains("callStacks") || !tree.at("callStacks").is_array())
        return {};
    // One element that is not an object makes the whole array count as absent. The pointer
    // returned refers into tree, which must stay alive during the walk.
    const auto arrayOfObjects = [](const json& object, const char* key) -> const json* {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_array())
            return nullptr;
        for (const json& element : *it)
            if (!element.is_object())
                return nullptr;
        return &*it;
    };
    for (const json& stack : tree.at("callStacks"))
        if (!stack.is_object())
            return {};
    std::vector<Thread> out;
    for (const json& stack : tree.at("callStacks")) {
        Thread thread;
        const auto attributed = stack.find("threadAttributed");
        thread.crashed = attributed != stack.end() && attributed->is_boolean() && attributed->get<bool>();
        if (const json* roots = arrayOfObjects(stack, "callStackRootFrames")) {
            for (const json& root : *roots) {
                const json* current = &root;
                for (;;) {
                    // A frame without a usable address is left out, but the walk still goes on to
                    // its callers.
                    if (auto converted = frame(*current))
                        thread.frames.push_back(std::move(*converted));
                    const json* subFrames = arrayOfObjects(*current, "subFrames");
                    if (subFrames == nullptr || subFrames->empty())
                        break;
                    // Only the first sub-frame is followed, so a branching tree is reduced to a
                    // single path per root.
                    current = &subFrames->front();
                }
            }
        }
        // A stack without readable frames is still added, which keeps the printed thread numbers
        // equal to the positions in the tree.
        out.push_back(std::move(thread));
    }
    return out;
}

// Returns the first frame seen for each binary, in order of appearance. One frame is enough, since
// its address minus its offset is the load address.
std::vector<CrashReports::Frame> CrashReports::binaryImages(const std::vector<Thread>& threads)
{
    std::vector<Frame> images;
    std::set<std::string> seen;
    // The build-id identifies a binary when there is one, otherwise its name does. The two
    // prefixes keep a name from colliding with an identical build-id.
    for (const Thread& thread : threads)
        for (const Frame& frame : thread.frames)
            if (seen.insert(frame.binaryUUID.empty() ? "name:" + frame.binaryName : "uuid:" + frame.binaryUUID).second)
                images.push_back(frame);
    return images;
}

// Optional lines appear only when their value is present. The stacks are parsed once and serve
// both the frame list and the list of images.
std::string CrashReports::format(const Report& report)
{
    std::vector<std::string> lines;
    lines.push_back(report.appName + " crash report");
    lines.push_back(std::string(lines.front().size(), '='));
    lines.push_back(padded("App:") + report.appName + " " + report.appVersion + " (build " + report.buildVersion + ")");
    lines.push_back(padded("OS:") + report.osVersion);
    lines.push_back(padded("Architecture:") + report.architecture);
    lines.push_back(padded("Device:") + report.deviceType);
    lines.push_back(padded("Date:") + utcText(report.date, "%Y-%m-%d %H:%M:%S") + " UTC");
    if (report.processID)
        lines.push_back(padded("Process ID:") + std::to_string(*report.processID));
    lines.emplace_back();
    if (report.exceptionType) {
        std::string line = padded("Exception:") + exceptionTypeName(*report.exceptionType) + " ("
                           + std::to_string(*report.exceptionType) + ")";
        if (report.exceptionCode)
            line += ", code " + std::to_string(*report.exceptionCode);
        lines.push_back(line);
    }
    if (report.signal)
        lines.push_back(padded("Signal:") + signalName(*report.signal) + " (" + std::to_string(*report.signal) + ")");
    if (report.terminationReason && !report.terminationReason->empty())
        lines.push_back(padded("Termination:") + *report.terminationReason);
    if (report.memoryRegionInfo && !report.memoryRegionInfo->empty())
        lines.push_back(padded("Memory:") + *report.memoryRegionInfo);
    if (report.objCExceptionName && !report.objCExceptionName->empty()) {
        // This label is not padded: it already fills the 14-character column, so padding would
        // leave no space before the value.
        std::string line = "C++ exception: " + *report.objCExceptionName;
        if (report.objCExceptionMessage)
            line += ": " + *report.objCExceptionMessage;
        lines.push_back(line);
    }
    const std::vector<Thread> stacks = threads(report.callStackTree);
    for (std::size_t t = 0; t < stacks.size(); ++t) {
        lines.emplace_back();
        lines.push_back("Thread " + std::to_string(t) + (stacks[t].crashed ? " (crashed)" : "") + ":");
        for (std::size_t f = 0; f < stacks[t].frames.size(); ++f) {
            const Frame& frame = stacks[t].frames[f];
            std::string number = std::to_string(f);
            // Longer texts are not cut. The size test matters because the unsigned subtraction
            // would wrap and ask for an enormous number of spaces.
            number.append(number.size() < 3 ? 3 - number.size() : 0, ' ');
            std::string name = frame.binaryName;
            name.append(name.size() < 24 ? 24 - name.size() : 0, ' ');
            lines.push_back("  " + number + name + " " + hex16(frame.address) + " "
                            + hex16(frame.address - frame.offset) + " + " + std::to_string(frame.offset));
        }
    }
    if (const std::vector<Frame> images = binaryImages(stacks); !images.empty()) {
        lines.emplace_back();
        lines.emplace_back("Binary images:");
        // The load address comes from subtraction: 0x7f0000028123 with offset 0x28123 gives
        // 0x7f0000000000, the same base the frame lines show.
        for (const Frame& image : images)
            lines.push_back("  " + hex16(image.address - image.offset) + "  " + image.binaryName + "  "
                            + image.binaryUUID);
    }
    lines.emplace_back();
    lines.emplace_back("Crash diagnostic (JSON):");
    lines.push_back(validUtf8(report.rawJSON));
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The same diagnostic with the same date gives the same name, which is how file recognises a
// report it has already written. The hash part separates different crashes within one second. The
// time uses hyphens instead of colons, which some file systems refuse.
std::string CrashReports::fileName(const Report& report)
{
    const Sha256::Digest digest = Sha256::of(report.rawJSON);
    return "Crash " + utcText(report.date, "%Y-%m-%d %H-%M-%S") + "Z " + toHex(digest.data(), 4) + ".txt";
}

// Returns the oldest names beyond the number to keep: with five reports and keep 2, the first
// three after sorting. Other files are filtered out first, so they neither count nor get deleted.
// A negative keep counts as 0.
std::vector<std::string> CrashReports::namesToPrune(std::vector<std::string> names, int keep)
{
    std::erase_if(names, [](const std::string& name) { return !isReportName(name); });
    std::sort(names.begin(), names.end());
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
    // Returning here keeps the subtraction below from wrapping when there are fewer names than may
    // be kept.
    if (names.size() <= kept)
        return {};
    names.resize(names.size() - kept);
    return names;
}

// The result has one entry per payload, in the same order, and the caller deletes its source
// record when the entry is true. Entries start as true, so a payload without diagnostics counts as
// filed.
std::vector<bool> CrashReports::file(const std::filesystem::path& folder, const std::vector<Payload>& payloads,
                                     const std::string& appName)
{
    std::vector<bool> filed(payloads.size(), true);
    std::vector<std::pair<std::size_t, Report>> reports;
    for (std::size_t p = 0; p < payloads.size(); ++p)
        for (const json& diagnostic : payloads[p].crashDiagnostics)
            reports.emplace_back(p, Report::fromDiagnostic(diagnostic, payloads[p].endTime, appName));
    // With nothing to write, the folder is neither created nor pruned.
    if (reports.empty())
        return filed;
    std::error_code error;
    // The error is not examined here; if the folder is missing, the write below fails and marks
    // the payload.
    std::filesystem::create_directories(folder, error);
    for (const auto& [payload, report] : reports) {
        const std::filesystem::path target = folder / fileName(report);
        // A report with this name is already there, so it is not rewritten and its payload still
        // counts as filed.
        if (std::filesystem::exists(target, error))
            continue;
        try {
            writeFileAtomically(target, format(report));
        } catch (const std::exception&) {
            // One failed report marks its whole payload, even if others from it were written. On a
            // retry those are found by name and skipped.
            filed[payload] = false;
        }
    }
    std::vector<std::string> names;
    error.clear();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Pruning comes after writing, so the new reports count towards the limit. A failed listing
    // prunes nothing, and a failed deletion does not change the result.
    if (!error)
        for (const std::string& name : namesToPrune(names, keep))
            std::filesystem::remove(folder / name, error);
    return filed;
}

// Newest first. A missing folder or a listing that breaks off gives an empty list, not a partial
// one.
std::vector<std::filesystem::path> CrashReports::reportURLs(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (const std::string name = it->path().filename().string(); isReportName(name))
            names.push_back(name);
    if (error)
        return {};
    // Sorting through reverse iterators puts the names in descending order.
    std::sort(names.rbegin(), names.rend());
    std::vector<std::filesystem::path> out;
    for (const std::string& name : names)
        out.push_back(folder / name);
    return out;
}

// Cuts "Crash " (6 characters) and ".txt" (4) from the file name, which leaves the time and the
// hash. Removing more than a view holds is undefined, so both cuts are limited to its length.
std::string CrashReports::mailSubject(std::string_view reportName, std::string_view appName)
{
    std::string_view middle = reportName;
    middle.remove_prefix(std::min<std::size_t>(6, middle.size()));
    middle.remove_suffix(std::min<std::size_t>(4, middle.size()));
    return std::string(appName) + " crash report " + std::string(middle);
}

// The text ends after the question on purpose for the user to continue typing there.
std::string CrashReports::mailBody(std::string_view appName)
{
    return "Hi,\n\n" + std::string(appName)
           + " quit unexpectedly. The crash report is attached.\n\nWhat I was doing at the time:\n";
}

// The second sentence matches how filing works: a record is turned into a report by a later run,
// not by the process that crashed.
std::string CrashReports::noReportsText(std::string_view appName)
{
    return std::string(appName)
           + " has no crash reports on this computer. A report is written at the launch after a crash.";
}

} // namespace brevant
