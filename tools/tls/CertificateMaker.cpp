/*
 * Makes P-256 keys and X.509 v3 certificates with OpenSSL: a self-signed authority, and server
 * certificates signed by a given issuer or by themselves. Each result is a TIssued that holds its
 * key and certificate in shared_ptrs released by OpenSSL's free functions. NewCertificate fills in
 * the common parts (random serial, validity relative to now, public key, subject). The callers
 * then set the issuer, add extensions and sign last, because the signature covers everything set
 * before it. CertPem and KeyPem turn the pair into PEM text through memory BIOs. WriteTextFile
 * writes such text to disk.
 */
#include "tools/tls/CertificateMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* what) {
    // Fail takes the earliest queued OpenSSL error, adds its reason text when there is one, and
    // throws std::runtime_error.
    const unsigned long err = ERR_get_error();
    const char* reason = err ? ERR_reason_error_string(err) : nullptr;
    throw std::runtime_error(std::string("cannot make a certificate: ") + what + (reason ? std::string(" (") + reason + ")" : ""));
}

std::shared_ptr<EVP_PKEY> NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) Fail("key");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names both issuer and subject. "hash" then reads the subject's key, and
    // "keyid:always" reads the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) Fail("extension");
    // X509_add_ext stores a copy of the extension, so the local one is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key with a random serial and the given validity,
// subject CN=commonName, not yet signed.
std::shared_ptr<X509> NewCertificate(EVP_PKEY* key, const std::string& commonName, long notBefore, long notAfter) {
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!cert) Fail("certificate");
    // The version field counts from zero, so 2 means X.509 v3, which is needed for extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) Fail("serial");
    // Clearing the top bit keeps the 128-bit serial positive as an ASN.1 INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // notBefore and notAfter are offsets in seconds from now. The authority uses -3600 and 3650 ×
    // 86400 = 315 360 000, which is one hour back to 3650 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tessavo demo"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

std::string FromBio(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO's buffer, so it is copied into the string before
    // BIO_free releases it.
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace

std::string TIssued::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Cert.get());
    return FromBio(bio);
}

std::string TIssued::KeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    // The key is written with no cipher and no passphrase, so the PEM holds it in the clear.
    PEM_write_bio_PrivateKey(bio, Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return FromBio(bio);
}

TIssued MakeCertificateAuthority(const std::string& commonName) {
    TIssued ca;
    ca.Key = NewKey();
    ca.Cert = NewCertificate(ca.Key.get(), commonName, -3600, 3650L * 86400);
    X509_set_issuer_name(ca.Cert.get(), X509_get_subject_name(ca.Cert.get()));
    // pathlen:0 lets this authority sign only end-entity certificates, not further authorities.
    AddExtension(ca.Cert.get(), ca.Cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(ca.Cert.get(), ca.Cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.Cert.get(), ca.Cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(ca.Cert.get(), ca.Key.get(), EVP_sha256()) == 0) Fail("signature");
    return ca;
}

TIssued MakeServerCertificate(const TIssued* issuer, const TLeafRequest& request) {
    TIssued leaf;
    leaf.Key = NewKey();
    leaf.Cert = NewCertificate(leaf.Key.get(), request.CommonName, request.NotBeforeSeconds, request.NotAfterSeconds);
    // With no issuer, the leaf signs itself: its own subject becomes the issuer name, and its own
    // key signs it.
    X509* signer = issuer ? issuer->Cert.get() : leaf.Cert.get();
    X509_set_issuer_name(leaf.Cert.get(), X509_get_subject_name(signer));
    std::string names;
    for (const std::string& d : request.DnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + d;
    for (const std::string& ip : request.IpAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    AddExtension(leaf.Cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(leaf.Cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(leaf.Cert.get(), signer, NID_ext_key_usage, "serverAuth");
    if (!names.empty()) AddExtension(leaf.Cert.get(), signer, NID_subject_alt_name, names);
    // The authority key identifier is added only when signed by an issuer. Its keyid comes from
    // that issuer's subject key identifier.
    if (issuer) AddExtension(leaf.Cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    EVP_PKEY* signKey = issuer ? issuer->Key.get() : leaf.Key.get();
    if (X509_sign(leaf.Cert.get(), signKey, EVP_sha256()) == 0) Fail("signature");
    return leaf;
}

bool WriteTextFile(const std::string& path, const std::string& text, bool secret) {
    // O_NOFOLLOW refuses a symbolic link as the final path component. The mode argument applies
    // only when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, secret ? 0600 : 0644);
    if (fd < 0) return false;
    // An existing file keeps its mode through O_TRUNC: a key must not stay readable.
    if (secret && ::fchmod(fd, 0600) != 0) {
        // errno is saved across close so the caller sees the fchmod or write error, not one from
        // close.
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The result of close decides success, since a delayed write error can surface there.
    return ::close(fd) == 0;
}
