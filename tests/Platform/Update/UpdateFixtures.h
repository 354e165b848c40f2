/*
 * Produces the inputs of the update tests and captures their results for comparison. A generated
 * Ed25519 key signs feeds and archives, and its public half goes to the code under test as PEM.
 * Archives are written with Unix modes, so that links and special files can be packed as well as
 * plain ones. Folder trees are flattened into maps, which lets a test compare two whole installs
 * with one equality.
 */
#pragma once

// Locally made Ed25519 keys and ZIP archives for the update tests. No network.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace brevant::testing_update {

class SigningKey {
public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

    std::string publicPem() const
    {
        // The memory BIO owns the PEM text, so it is copied into the string before BIO_free
        // releases it.
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return pem;
    }

    std::string sign(const std::string& message) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing, and it needs the whole message
        // in one EVP_DigestSign call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
        // An Ed25519 signature is 64 bytes. The call takes this as the buffer size and writes back
        // the length used.
        std::size_t size = 64;
        std::string signature(size, '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        signature.resize(size);
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned mode = 0100644; // S_IFREG | 0644; S_IFLNK | 0777 for a link (content = target)
};

inline void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const ZipEntry& entry : entries) {
        zip_int64_t index;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves ownership of the buffer with the caller. libzip reads it no
            // earlier than zip_close, so `entries` must stay alive and unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        // For Unix entries the mode sits in the upper 16 bits: 0100755 is 0x81ED and is stored as
        // 0x81ED0000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(entry.mode) << 16);
    }
    zip_close(archive);
}

// Every file and folder below `root` with its content (folders: "<dir>") and mode.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root)
{
    std::map<std::string, std::string> out;
    // A missing root gives an empty map, the same as an empty folder.
    if (!std::filesystem::exists(root))
        return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // lstat reads the entry itself rather than a link's target. The mode is printed in
        // decimal, so a 0755 program becomes "493:" followed by its content.
        std::string value = std::to_string(info.st_mode & 07777) + ":";
        if (entry.is_directory()) {
            value += "<dir>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            value += std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[relative] = value;
    }
    return out;
}

} // namespace brevant::testing_update
