// Filing a crash record at launch, and verifying a downloaded update archive.

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Platform/Core/Sha256.h"
#include "Platform/Crash/CrashRecord.h"
#include "Platform/Crash/CrashReports.h"
#include "Platform/Update/UpdateVerification.h"

using namespace brevant;

namespace {

// A record like a real one: a header, 64 frames and a memory map of 600 lines.
std::string typicalRecord()
{
    std::string record = "brevant crash record 1\napp: Brevant\nversion: 1.0\nbuild: 100\nos: Debian GNU/Linux 12\n"
                         "kernel: Linux 6.1\narchitecture: x86_64\ndevice: Box\npid: 4242\nstart: 1700000000\n"
                         "crash\nsignal: 11\ncode: 1\naddress: 0x0000000000000000\ntime: 1700000100\n";
    char line[160];
    // Each frame lies 0x123 bytes into the mapping of the same index below: frame 1 is
    // 0x7f0001000123, inside 0x7f0001000000-0x7f0001800000. Changing the step or base in one loop
    // only would leave frames outside the map.
    for (int i = 0; i < 64; ++i) {
        std::snprintf(line, sizeof line, "frame: 0x%016llx\n",
                      0x7f0000000000ULL + static_cast<unsigned long long>(i) * 0x1000000 + 0x123);
        record += line;
    }
    record += "maps\n";
    // Four successive mappings share a library name (i / 4), so the 600 lines name 150 libraries
    // and the 64 frames fall in the first 16.
    for (int i = 0; i < 600; ++i) {
        std::snprintf(line, sizeof line, "%llx-%llx r-xp 00000000 08:01 %d /usr/lib/x86_64-linux-gnu/libexample%d.so\n",
                      0x7f0000000000ULL + static_cast<unsigned long long>(i) * 0x1000000,
                      0x7f0000000000ULL + static_cast<unsigned long long>(i) * 0x1000000 + 0x800000, i, i / 4);
        record += line;
    }
    return record + "end\n";
}

void BM_RecordToReportText(benchmark::State& state)
{
    const std::string bytes = typicalRecord();
    // Answers the same for every path, so no lookup of the invented libraries enters the timing.
    const auto noBuildId = [](const std::string&) { return std::string(40, 'a'); };
    for (auto _ : state) {
        const CrashRecord record = CrashRecord::parse(bytes);
        const auto report = CrashReports::Report::fromDiagnostic(crashDiagnostic(record, noBuildId),
                                                                 std::chrono::system_clock::now(), "Brevant");
        benchmark::DoNotOptimize(CrashReports::format(report));
    }
}
BENCHMARK(BM_RecordToReportText)->Unit(benchmark::kMicrosecond);

void BM_VerifyArchive(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/update.zip";
    // The argument is in MiB: 64 shifted by 20 gives 67,108,864 bytes.
    const std::string archive(static_cast<std::size_t>(state.range(0)) << 20, 'z');
    std::ofstream(file, std::ios::binary) << archive;

    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest type must stay null, and the message is signed in
    // one call rather than in updates.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    // An Ed25519 signature is 64 bytes; the call below reads this as the room available and writes
    // back the length used.
    std::size_t size = 64;
    std::string signature(size, '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
    EVP_MD_CTX_free(context);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* pemData = nullptr;
    const long pemSize = BIO_get_mem_data(bio, &pemData);
    // pemData points into memory the BIO owns, so the text is copied before BIO_free.
    const std::string pem(pemData, static_cast<std::size_t>(pemSize));
    BIO_free(bio);
    EVP_PKEY_free(key);

    // Size, digest and signature all describe the bytes written to the file above, so they have to
    // change together with the archive.
    const UpdateItem item{"1.1", "https://u.example/a.zip", archive.size(), sha256Hex(archive), signature, ""};
    for (auto _ : state)
        verifyArchive(file, item, pem);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(archive.size()));
}
BENCHMARK(BM_VerifyArchive)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
