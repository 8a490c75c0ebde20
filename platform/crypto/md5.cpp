// The crypto layer's MD5 over libcrypto's message digests (service/src/md5.h builds the
// service's file and text digests on it).
#include <openssl/evp.h>

#include "platform/crypto/crypto.h"

namespace plat {

// Wraps a libcrypto digest context whose ok flag gates every call: set when initialisation
// succeeds, cleared by a failed update or by Finish, and never set again.
struct Md5Hasher::Impl {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;

  Impl() : context(EVP_MD_CTX_new()) { ok = context != nullptr && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1; }
  ~Impl() { EVP_MD_CTX_free(context); }
};

Md5Hasher::Md5Hasher() : m_impl(std::make_unique<Impl>()) {}

Md5Hasher::~Md5Hasher() = default;

bool Md5Hasher::Update(std::span<const uint8_t> data) {
  if (!m_impl->ok) return false;
  // Empty data skips libcrypto and leaves the state alone, so it still returns true.
  if (!data.empty() && EVP_DigestUpdate(m_impl->context, data.data(), data.size()) != 1) m_impl->ok = false;
  return m_impl->ok;
}

std::optional<Md5Digest> Md5Hasher::Finish() {
  if (!m_impl->ok) return std::nullopt;
  // Cleared before finalising, so the hasher is spent even if that fails.
  m_impl->ok = false;
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_impl->context, digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::optional<Md5Digest> Md5(std::span<const uint8_t> data) {
  Md5Hasher hasher;
  // The result can be ignored: a failure clears ok, and Finish then returns nothing.
  hasher.Update(data);
  return hasher.Finish();
}

}  // namespace plat
