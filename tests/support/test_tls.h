// Certificates for loopback TLS servers, made afresh by each test with
// OpenSSL: a test authority, a server certificate for 127.0.0.1 signed by
// it, and a second authority that signed nothing.
//
//   testing::TestPKI pki(dir);
//   httplib::SSLServer svr(pki.cert_file.c_str(), pki.key_file.c_str());
//   net::HttpClient::New({.ca_file = pki.ca_file});   // trusts the server
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace velisk::testing {

// The constructor does all the work: it makes the keys and certificates in memory and writes four
// PEM files into dir, which must exist. Afterwards only the paths remain. The authorities' private
// keys are never written, so nothing more can be signed with them later. A failed check throws
// std::runtime_error.
class TestPKI {
 public:
  explicit TestPKI(const std::string& dir)
      : ca_file(dir + "/ca.pem"),
        cert_file(dir + "/server.pem"),
        key_file(dir + "/server-key.pem"),
        other_ca_file(dir + "/other-ca.pem") {
    Key ca_key = NewKey(), server_key = NewKey(), other_key = NewKey();
    // The authority comes first because the server certificate takes its issuer name and signature
    // from it. A null issuer with the certificate's own key makes it self-signed.
    Cert ca = NewCert("Velisk Test CA", ca_key.get(), nullptr, ca_key.get(), true);
    Cert server = NewCert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), false);
    Cert other = NewCert("Velisk Other CA", other_key.get(), nullptr, other_key.get(), true);
    WriteCert(ca_file, ca.get());
    WriteCert(cert_file, server.get());
    WriteCert(other_ca_file, other.get());
    WriteKey(key_file, server_key.get());
  }

  std::string ca_file;        // the authority that signed the server certificate
  std::string cert_file;      // the server certificate (127.0.0.1)
  std::string key_file;       // its private key
  std::string other_ca_file;  // an authority unrelated to the server

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

  static void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
  }

  static Key NewKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "generate key");
    return key;
  }

  static void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // No configuration database is attached, so value must be complete in itself and cannot refer
    // to a config section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, which is why ext is still freed below; -1 appends it after the
    // existing extensions.
    Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "add extension");
    X509_EXTENSION_free(ext);
  }

  // issuer == nullptr: self-signed.
  static Cert NewCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    // The counter is shared by all TestPKI objects in the process: the first uses serials 1 to 3,
    // the next 4 to 6. Certificates under the same authority name thus keep distinct serials.
    static long serial = 1;
    Cert cert(X509_new(), X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Starting an hour in the past tolerates small clock differences; the end lies 604800 seconds,
    // or seven days, ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be set before it is
    // copied into the issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
      AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
      AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
      AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
      // Standard host checks look up an IP address in this entry rather than in the common name.
      AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, or 0 on failure.
    Check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign certificate");
    return cert;
  }

  static void WriteCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr && PEM_write_X509(f, cert) == 1, "write certificate");
    std::fclose(f);
  }

  static void WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    // No cipher and no passphrase: the key is stored unencrypted, so a server can load it without
    // a prompt.
    Check(f != nullptr && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write key");
    std::fclose(f);
  }
};

}  // namespace velisk::testing
