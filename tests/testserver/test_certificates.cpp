/*
 * Builds a throwaway certificate authority and a server certificate signed by it, in memory with
 * OpenSSL, then hands them to Qt as PEM. Each certificate goes through the same steps: key, basic
 * fields, issuer name, extensions, and the signature last because it covers all the rest. Smart
 * pointers own the OpenSSL objects, and a failed check throws.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key generation");
    return key;
}

// The issuer and subject in the context supply what values such as "hash" and "keyid" are computed
// from, so the subject's public key must already be set. X509_add_ext stores a copy, which is why
// the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    CertPtr cert(X509_new(), &X509_free);
    check(cert != nullptr, "certificate");
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts an hour in the past, which tolerates small clock differences, and ends seven
    // days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    // This pointer belongs to the certificate and must not be freed; adding entries to it edits
    // the certificate in place.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Miravet tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

QByteArray pem(X509* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer refers to the BIO's own memory, so the bytes are copied before the BIO is
    // released on return.
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray pem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

TestCertificates TestCertificates::create(const QStringList& hostNames)
{
    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate(caKey.get(), "Miravet test authority", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's "keyid:always" below reads this identifier from the authority, so it must be
    // added before the server's extensions.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "authority signature");

    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(serverKey.get(), "Miravet test server", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string names = "IP:127.0.0.1,DNS:localhost";
    for (const QString& host : hostNames)
        names += ",DNS:" + host.toStdString();
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, names);
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    TestCertificates out;
    out.authority = QSslCertificate(pem(ca.get()), QSsl::Pem);
    out.server = QSslCertificate(pem(server.get()), QSsl::Pem);
    // The algorithm named here has to match the kind of key newKey makes.
    out.serverKey = QSslKey(pem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    return out;
}
