/*
 * Makes two differing minisign key pairs once before the first test, in a temporary folder the
 * test object holds; without minisign it returns early and makes none.
 */
#include "testmain.h"
#include "tst_update.h"

#include <QTest>

using namespace updatetest;

void UpdateTest::initTestCase() {
    // The signature tests skip themselves when minisign is missing.
    if (MinisignProgram().isEmpty()) {
        return;
    }
    keyDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(keyDir_->isValid());
    const fs::path folder(keyDir_->path().toStdString());
    trusted_ = GenerateKeyPair(folder, "trusted");
    other_ = GenerateKeyPair(folder, "other");
    QVERIFY(trusted_.publicKey != other_.publicKey);
}

ORVANA_TEST_CLASS(UpdateTest)
