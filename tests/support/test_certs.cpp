/*
 * Makes a test CA and three server certificates with OpenSSL and keeps them as PEM files in a
 * temporary folder for as long as the object lives. For each one a key is generated, a certificate
 * is built and signed, by the CA or by itself, and both are written; the CA comes first because
 * its key signs two of the others. A failed OpenSSL step throws through one helper, and the
 * constructor then removes the folder before passing the exception on.
 */
#include "test_certs.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

namespace {

// These deleters let unique_ptr own OpenSSL objects, so an exception from Check leaks none of
// them.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// OpenSSL reports failure in its return value. The caller states the condition, because success is
// 1 for some calls and a positive length or a non-null pointer for others.
void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("making the test certificates failed: ") + what);
    }
}

Key MakeKey() {
    const std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    Check(context != nullptr, "key context");
    Check(EVP_PKEY_keygen_init(context.get()) == 1, "key generation");
    // The curve can be set only after keygen_init and must be set before the key is generated.
    Check(EVP_PKEY_CTX_set_group_name(context.get(), "P-256") == 1, "key curve");
    EVP_PKEY* key = nullptr;
    Check(EVP_PKEY_keygen(context.get(), &key) == 1, "key generation");
    // Takes ownership of the raw pointer that keygen filled in.
    return Key(key);
}

// `value` uses the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE". No
// configuration is passed, so it cannot refer to a section of one.
void AddExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    Check(extension != nullptr, value);
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed in either case, and before Check can throw.
    X509_EXTENSION_free(extension);
    Check(added == 1, value);
}

// The strings are borrowed and must outlive the call to MakeCertificate.
struct Subject {
    const char* commonName;
    const char* alternativeNames; // nullptr: none (the CA)
    bool authority;
};

// Whether the certificate's ECDSA signature has r and s of the curve's full
// 32 bytes each. About one signature in 128 has a shorter one (a leading
// zero); Wine's chain engine refuses such a signature as invalid, so that
// an HTTPS test under Wine would fail now and then for no fault of the station.
bool FullLengthSignature(const X509* certificate) {
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // Both pointers lead into the certificate and are not freed here.
    X509_get0_signature(&signature, &algorithm, certificate);
    const unsigned char* bytes = ASN1_STRING_get0_data(signature);
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &bytes, ASN1_STRING_length(signature));
    // A signature that cannot be parsed counts as full, which ends the signing loop.
    if (parsed == nullptr) {
        return true;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(parsed, &r, &s);
    // BN_num_bytes leaves out leading zero bytes: a value below 2^248 gives 31 or less.
    const bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
    ECDSA_SIG_free(parsed);
    return full;
}

// Signed by `issuer` with `issuerKey`, or by itself when issuer is null.
Certificate MakeCertificate(EVP_PKEY* key, const Subject& subject, X509* issuer, EVP_PKEY* issuerKey,
                            long serial) {
    Certificate certificate(X509_new());
    X509* const x = certificate.get();
    Check(x != nullptr, "certificate");
    Check(X509_set_version(x, X509_VERSION_3) == 1, "version");
    Check(ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1, "serial number");
    // Valid from an hour ago, so that a clock slightly behind still accepts it, until seven days
    // from now.
    Check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "validity");
    Check(X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600) != nullptr, "validity");
    Check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* const name = X509_get_subject_name(x);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(subject.commonName), -1, -1,
                                     0) == 1,
          "subject");
    // The subject name must be complete by now, since a self-signed certificate copies it as its
    // issuer.
    Check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1, "issuer");

    X509V3_CTX context{};
    // Tells the extension code which certificates to take key identifiers from. The public key is
    // already set, as "hash" below is computed from it.
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    AddExtension(x, &context, NID_basic_constraints,
                 subject.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(x, &context, NID_key_usage,
                 subject.authority ? "critical,keyCertSign,cRLSign"
                                   : "critical,digitalSignature,keyEncipherment");
    AddExtension(x, &context, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) {
        // Copied from the issuer's subject key identifier, which the CA got from the step above
        // when it was made.
        AddExtension(x, &context, NID_authority_key_identifier, "keyid:always");
    }
    if (!subject.authority) {
        AddExtension(x, &context, NID_ext_key_usage, "serverAuth");
    }
    if (subject.alternativeNames != nullptr) {
        AddExtension(x, &context, NID_subject_alt_name, subject.alternativeNames);
    }
    // Signed again (with a new random nonce) while the signature is short.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The signature covers the extensions, so all of them are added before this. X509_sign
        // returns the signature's length, hence the test for more than 0. Should all 100 attempts
        // come out short, the last signature stays.
        Check(X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signature");
        if (FullLengthSignature(x)) {
            break;
        }
    }
    return certificate;
}

std::unique_ptr<BIO, BioDeleter> OpenForWriting(const std::filesystem::path& file) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(file.string().c_str(), "w"));
    Check(bio != nullptr, "writing a PEM file");
    return bio;
}

void WriteCertificate(const std::filesystem::path& file, X509* certificate) {
    const auto bio = OpenForWriting(file);
    Check(PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
}

void WriteKey(const std::filesystem::path& file, EVP_PKEY* key) {
    const auto bio = OpenForWriting(file);
    // No cipher and no passphrase: the key is written unencrypted, so a server can load it without
    // asking.
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

std::filesystem::path MakeFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder =
            std::filesystem::temp_directory_path() / ("orvana-certs-" + std::to_string(random()));
        // False means the name is already taken, and another number is tried; other errors throw.
        // Test programs running side by side thus get separate folders.
        if (std::filesystem::create_directory(folder)) {
            return folder;
        }
    }
    throw std::runtime_error("no folder for the test certificates");
}

CertificateFiles WriteServer(const std::filesystem::path& folder, const char* name, EVP_PKEY* key,
                             X509* certificate) {
    CertificateFiles files{folder / (std::string(name) + ".pem"), folder / (std::string(name) + ".key")};
    WriteCertificate(files.certificate, certificate);
    WriteKey(files.privateKey, key);
    return files;
}

} // namespace

TestCertificates::TestCertificates() : TestCertificates(std::vector<std::string>{}) {}

TestCertificates::TestCertificates(const std::vector<std::string>& moreServerAddresses)
    : folder_(MakeFolder()) {
    // The destructor does not run when this constructor throws, so the folder made above has to be
    // removed here.
    try {
        const Key caKey = MakeKey();
        const Certificate ca =
            MakeCertificate(caKey.get(), {"Orvana Test CA", nullptr, true}, nullptr, nullptr, 1);
        caBundle_ = folder_ / "ca.pem";
        WriteCertificate(caBundle_, ca.get());

        const char* const loopback = "DNS:localhost,IP:127.0.0.1";
        std::string serverNames = loopback;
        for (const std::string& address : moreServerAddresses) {
            // Each address becomes one more IP entry after the two loopback names.
            serverNames += ",IP:" + address;
        }
        const Key serverKey = MakeKey();
        // The temporary certificate lives until the end of the whole statement, so the pointer
        // from get() is valid while WriteServer uses it.
        server_ = WriteServer(folder_, "server", serverKey.get(),
                              MakeCertificate(serverKey.get(), {"127.0.0.1", serverNames.c_str(), false},
                                              ca.get(), caKey.get(), 2)
                                  .get());

        const Key wrongKey = MakeKey();
        // Signed by the same CA, so a client that trusts the CA can refuse it only for its name.
        wrongHost_ =
            WriteServer(folder_, "wronghost", wrongKey.get(),
                        MakeCertificate(wrongKey.get(), {"wrong.invalid", "DNS:wrong.invalid", false},
                                        ca.get(), caKey.get(), 3)
                            .get());

        const Key selfKey = MakeKey();
        // The reverse case: the names are right, but no CA has signed it.
        selfSigned_ = WriteServer(
            folder_, "selfsigned", selfKey.get(),
            MakeCertificate(selfKey.get(), {"127.0.0.1", loopback, false}, nullptr, nullptr, 4).get());
    } catch (...) {
        // With the error_code overload a failed removal cannot replace the exception being passed
        // on.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace testsupport
