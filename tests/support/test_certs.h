#pragma once

// Certificates made at run time for HTTPS tests: a certificate authority and
// server certificates, written as PEM files into a temporary folder that is
// removed with the object. Keys are ECDSA P-256, signatures SHA-256, valid
// from an hour ago for a week.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CertificateFiles {
    std::filesystem::path certificate; // PEM
    std::filesystem::path privateKey;  // PEM, unencrypted
};

class TestCertificates {
public:
    TestCertificates();
    // The server certificate names these IPv4 addresses too ("10.77.0.2"),
    // for a server that listens on another address of this host.
    explicit TestCertificates(const std::vector<std::string>& moreServerAddresses);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The CA certificate: the bundle a client trusts.
    const std::filesystem::path& CaBundle() const { return caBundle_; }
    // Signed by the CA for 127.0.0.1 and localhost (subject name and alternative
    // names), and for the further addresses asked for.
    const CertificateFiles& Server() const { return server_; }
    // Signed by the CA for the host "wrong.invalid" only.
    const CertificateFiles& WrongHost() const { return wrongHost_; }
    // For 127.0.0.1 and localhost, but signed by itself, not by the CA.
    const CertificateFiles& SelfSigned() const { return selfSigned_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path caBundle_;
    CertificateFiles server_;
    CertificateFiles wrongHost_;
    CertificateFiles selfSigned_;
};

} // namespace testsupport
