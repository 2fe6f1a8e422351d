// Test certificates: a throw-away CA and a server certificate for 127.0.0.1
// and localhost, so HTTPS tests can verify the peer for real.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "testserver/test_server.h"

namespace testserver {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Makes a fresh P-256 elliptic-curve key; the Key holds null when generation fails, which
// makeTestCertificates checks.
Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Adds one extension given as OpenSSL config text, with the issuer and subject in the context so
// values like "hash" can be resolved; false when the text cannot be parsed or the add fails.
bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// With a null issuer the certificate names itself as issuer and is self-signed, so a CA passes its
// own key as issuerKey.
Cert makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
  Cert c(X509_new(), X509_free);
  // The version field counts from zero: 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  // Valid from one hour before now to 365 days after, so a clock running slightly behind still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 60L * 60 * 24 * 365);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : c.get();
  bool ok = ca ? addExt(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE") &&
                     addExt(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                     addExt(c.get(), iss, NID_subject_key_identifier, "hash")
               : addExt(c.get(), iss, NID_basic_constraints, "CA:FALSE") &&
                     addExt(c.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                     addExt(c.get(), iss, NID_ext_key_usage, "serverAuth");
  // Returns an empty Cert when any extension fails or X509_sign reports 0 signature bytes.
  if (!ok || X509_sign(c.get(), issuerKey, EVP_sha256()) == 0) return Cert(nullptr, X509_free);
  return c;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A non-null cert writes the certificate; otherwise the key is written unencrypted.
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool makeTestCertificates(const std::string& dir, TestCertificates& out) {
  Key caKey = newKey(), key = newKey();
  if (!caKey || !key) return false;
  // The CA gets serial 1 and signs itself; the server certificate gets serial 2 and is signed with
  // the CA's key.
  Cert ca = makeCert(caKey.get(), "Orvanta Test CA", nullptr, caKey.get(), 1, true);
  if (!ca) return false;
  Cert cert = makeCert(key.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false);
  if (!cert) return false;
  out.caFile = dir + "/test-ca.pem";
  out.certFile = dir + "/server-cert.pem";
  out.keyFile = dir + "/server-key.pem";
  return writePem(out.caFile, ca.get(), nullptr) && writePem(out.certFile, cert.get(), nullptr) &&
         writePem(out.keyFile, nullptr, key.get());
}

}  // namespace testserver
