/*
 * Computes a file's SHA-256 through OpenSSL's EVP interface by streaming the file through a 64 KiB
 * buffer, then hex-encodes the digest.
 */
#include "crypto.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vtr::crypto {

std::string sha256(const std::filesystem::path& file) {
  const std::string failure = "Cannot read file for SHA-256: " + file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(failure);

  // The context is freed on every throw path.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
  std::vector<char> block(65536);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) throw std::runtime_error(failure);
    // The last read is short and sets the fail state, but gcount still holds the bytes read, which
    // are hashed before the loop ends.
    if (in.gcount() > 0) EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);

  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: 0xA3 becomes "a3".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace vtr::crypto
