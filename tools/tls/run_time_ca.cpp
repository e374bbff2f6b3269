/*
 * Makes a short-lived certificate authority in memory and issues TLS server certificates from it.
 * Both kinds start in new_certificate(), which fills in the common fields; the caller then sets
 * the issuer, adds the extensions and signs last, since the signature covers everything before it.
 * Keys stay in the Impl structs, and only certificates are turned into PEM. The OpenSSL failures
 * that are checked end in a std::runtime_error.
 */
#include "tls/run_time_ca.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace wf::tls {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Takes the oldest entry from OpenSSL's error queue for the text. It never returns, so callers use
// their pointers after the check without an else.
[[noreturn]] void openssl_failed(const char* what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error(std::string("run-time CA: ") + what + ": " + text);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) openssl_failed("key generation");
  return key;
}

void set_random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) openssl_failed("serial");
  // With the top bit clear (0xff becomes 0x7f) the DER form also needs no extra zero byte in
  // front.
  bytes[0] &= 0x7f;  // a positive serial
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // Writes into the certificate's own serial field, so only the BIGNUM has to be freed, on both
  // paths.
  if (number == nullptr || BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) == nullptr) {
    BN_free(number);
    openssl_failed("serial");
  }
  BN_free(number);
}

// The context gives "hash" the subject's key and "keyid" the issuer's key identifier, so the
// public key must be set before, and the issuer must already carry its own identifier.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) openssl_failed("extension");
  const int added = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so ours is freed whether or not the call succeeded.
  X509_EXTENSION_free(ext);
  if (added != 1) openssl_failed("extension");
}

CertPtr new_certificate(EVP_PKEY* key, const std::string& common_name) {
  CertPtr cert(X509_new());
  if (!cert) openssl_failed("certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  set_random_serial(cert.get());
  // Starting an hour back tolerates a client clock that runs slightly behind; the end is 24 hours
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) openssl_failed("PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct ServerIdentity::Impl {
  KeyPtr key;
  CertPtr cert;
};

// Both pointers are borrowed: they stay valid only as long as the Impl, and the caller must not
// free them.
void* ServerIdentity::certificate() const { return m_impl->cert.get(); }
void* ServerIdentity::private_key() const { return m_impl->key.get(); }
std::string ServerIdentity::certificate_pem() const { return pem_of(m_impl->cert.get()); }

struct RunTimeCa::Impl {
  KeyPtr key;
  CertPtr cert;
};

RunTimeCa::RunTimeCa(const std::string& common_name) : m_impl(std::make_unique<Impl>()) {
  m_impl->key = new_key();
  m_impl->cert = new_certificate(m_impl->key.get(), common_name);
  X509* cert = m_impl->cert.get();
  // Issuer and subject are the same name and the key signs its own certificate, which makes this a
  // self-signed root.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  if (X509_sign(cert, m_impl->key.get(), EVP_sha256()) == 0) openssl_failed("CA signature");
}

RunTimeCa::~RunTimeCa() = default;

std::string RunTimeCa::pem() const { return pem_of(m_impl->cert.get()); }

ServerIdentity RunTimeCa::issue_server(const std::vector<std::string>& dns_names,
                                       const std::vector<std::string>& ip_addresses) const {
  auto impl = std::make_shared<ServerIdentity::Impl>();
  impl->key = new_key();
  const std::string common_name = dns_names.empty() ? "hub" : dns_names.front();
  impl->cert = new_certificate(impl->key.get(), common_name);
  X509* cert = impl->cert.get();
  X509* issuer = m_impl->cert.get();
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  std::string names;
  for (const auto& dns : dns_names) names += (names.empty() ? "" : ",") + ("DNS:" + dns);
  for (const auto& ip : ip_addresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
  add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
  add_extension(cert, issuer, NID_subject_key_identifier, "hash");
  add_extension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  if (!names.empty()) add_extension(cert, issuer, NID_subject_alt_name, names);
  // Signed with the authority's key, not the new one, so that a client trusting pem() accepts it.
  if (X509_sign(cert, m_impl->key.get(), EVP_sha256()) == 0) openssl_failed("server signature");
  return ServerIdentity(std::move(impl));
}

}  // namespace wf::tls
