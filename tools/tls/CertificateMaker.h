#pragma once
// A private certificate authority and the certificates it signs, made
// through OpenSSL's API: for the demo service's https and for tests. Keys
// are EC P-256, made fresh every time; nothing is built in.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

struct TIssued {
    std::shared_ptr<EVP_PKEY> Key;
    std::shared_ptr<X509> Cert;

    std::string CertPem() const;
    std::string KeyPem() const;  // unencrypted PKCS#8
};

struct TLeafRequest {
    std::string CommonName = "localhost";
    std::vector<std::string> DnsNames = {"localhost"};
    std::vector<std::string> IpAddresses = {"127.0.0.1", "::1"};
    long NotBeforeSeconds = -3600;         // from now
    long NotAfterSeconds = 825L * 86400;   // from now
};

// A self-signed CA certificate that may sign server certificates.
TIssued MakeCertificateAuthority(const std::string& commonName);
// A server certificate for request, signed by issuer, or self-signed when
// issuer is null. Raises std::runtime_error with OpenSSL's text on failure.
TIssued MakeServerCertificate(const TIssued* issuer, const TLeafRequest& request);

// Writes text to path (mode 0600 for keys); false with errno set on failure.
bool WriteTextFile(const std::string& path, const std::string& text, bool secret);
