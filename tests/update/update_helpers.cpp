/*
 * Generates both key pairs in one temporary folder, which the caller must keep for as long as the
 * key files are used.
 */
#include "update_helpers.h"

#include "testpaths.h"

#include <QTest>

namespace testsupport {

void MakeKeyPairs(std::unique_ptr<QTemporaryDir>& folder, KeyPair& trusted, KeyPair& other) {
    if (MinisignProgram().isEmpty()) {
        return;
    }
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    trusted = GenerateKeyPair(PathOf(*folder), "trusted");
    other = GenerateKeyPair(PathOf(*folder), "other");
    // With equal keys, a test with the unrelated key would prove nothing.
    QVERIFY(trusted.publicKey != other.publicKey);
}

} // namespace testsupport
