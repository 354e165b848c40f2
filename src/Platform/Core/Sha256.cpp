/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes bytes as hexadecimal text. A hasher
 * owns one Context, which pairs the running digest with a flag telling whether it was taken;
 * update() and finish() both throw std::logic_error once that flag is set. of() and ofFile() go
 * through the whole sequence on a hasher of their own, and ofFile() feeds it block by block, so
 * memory use does not grow with the file.
 */
#include "Platform/Core/Sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "Platform/Core/FileError.h"
#include "Platform/Core/PosixFile.h"

namespace brevant {

namespace {

// OpenSSL frees its tables at exit; a background job still hashing then would crash the
// process as it quits. Initialised first here, it keeps them to the end.
const bool cryptoKeptThroughExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool finished = false;
    Context()
    {
        static_cast<void>(cryptoKeptThroughExit);
        if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
            // The destructor does not run when a constructor throws, so the context is freed here;
            // freeing a null one does nothing.
            EVP_MD_CTX_free(md);
            throw std::bad_alloc();
        }
    }
    ~Context() { EVP_MD_CTX_free(md); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{}
// Defined here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
// The hasher moved from is left without a context and must be assigned a new one before update()
// or finish().
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size)
{
    if (context_->finished)
        throw std::logic_error("Sha256: update after finish");
    // An empty view may carry a null pointer, and no bytes leave the digest as it is.
    if (size > 0)
        EVP_DigestUpdate(context_->md, data, size);
}

Sha256::Digest Sha256::finish()
{
    if (context_->finished)
        throw std::logic_error("Sha256: finish called twice");
    // Finalising ends the OpenSSL context's use for this message, so the flag shuts out later
    // calls.
    context_->finished = true;
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest.data(), &length);
    return digest;
}

Sha256::Digest Sha256::of(std::string_view bytes)
{
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

namespace {

[[noreturn]] void throwReadError(const std::filesystem::path& file, int error)
{
    throw FileError("Couldn't read \"" + file.string() + "\": " + std::generic_category().message(error));
}

} // namespace

Sha256::Digest Sha256::ofFile(const std::filesystem::path& file)
{
    // Non-blocking open so that a FIFO is refused below instead of waiting for a writer.
    const ReadableFile source = openForReading(file);
    if (source.error != 0)
        throwReadError(file, source.error);
    if (!source.isRegular())
        throw FileError("Couldn't read \"" + file.string() + "\": not a regular file");

    Sha256 hasher;
    std::vector<char> buffer(1 << 16);
    const int error = readEach(source.fd.get(), buffer, [&](std::string_view block) {
        hasher.update(block);
        return true;
    });
    // A read that fails midway throws, so the digest of a partial file is never returned.
    if (error != 0)
        throwReadError(file, error);
    return hasher.finish();
}

std::string toHex(const std::uint8_t* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: 0xa7 gives digits[10] and digits[7], "a7".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace brevant
