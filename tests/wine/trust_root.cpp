// Puts a certificate authority into this Windows user's store of trusted roots,
// or takes it out again, so that a test can make the station trust a local
// HTTPS server the way an operator's Windows trusts a public one.
//
//   trust_root add <ca.pem>
//   trust_root remove <ca.pem>
//
// Exit code 0 on success; the reason goes to the error output otherwise.

#include <windows.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <wincrypt.h>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "trust_root: %s (error %lu)\n", what, GetLastError());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "add" && std::string(argv[1]) != "remove")) {
        std::fprintf(stderr, "usage: trust_root add|remove <ca.pem>\n");
        return 2;
    }
    const bool add = std::string(argv[1]) == "add";
    std::ifstream file(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (pem.empty()) {
        return Fail("cannot read the certificate file");
    }
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return Fail("not a PEM certificate");
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr)) {
        return Fail("not a PEM certificate");
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store == nullptr) {
        return Fail("cannot open the store of trusted roots");
    }
    int status = 0;
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (certificate == nullptr) {
        status = Fail("not a certificate");
    } else if (add) {
        if (!CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            status = Fail("cannot add the certificate");
        }
    } else {
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
        // Not there is what remove wants too.
        if (found != nullptr && !CertDeleteCertificateFromStore(found)) {
            status = Fail("cannot remove the certificate");
        }
    }
    if (certificate != nullptr) {
        CertFreeCertificateContext(certificate);
    }
    CertCloseStore(store, 0);
    return status;
}
