#include "update_helpers.h"

#include <QTest>

namespace testsupport {

void MakeKeyPairs(std::unique_ptr<QTemporaryDir>& folder, KeyPair& trusted, KeyPair& other) {
    if (MinisignProgram().isEmpty()) {
        return;
    }
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    const fs::path path(folder->path().toStdString());
    trusted = GenerateKeyPair(path, "trusted");
    other = GenerateKeyPair(path, "other");
    QVERIFY(trusted.publicKey != other.publicKey);
}

} // namespace testsupport
