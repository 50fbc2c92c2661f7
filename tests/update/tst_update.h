#pragma once

#include "update_fixture.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

// Tests of the self-update without network: the version line and the offer
// rules, the signature check with keys and signatures made by minisign, the
// unpacking of honest and hostile archives, the file steps of the hand-over
// with real processes, and the release tool. The slots are spread over one
// source file per area.
class UpdateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // tst_version.cpp
    void programVersion();
    void versionLine_data();
    void versionLine();
    void sizeText_data();
    void sizeText();
    void offerRules_data();
    void offerRules();

    // tst_signature.cpp
    void releaseKeyIsBuiltIn();
    void publicKeyForms_data();
    void publicKeyForms();
    void trustedKeyFromSettings_data();
    void trustedKeyFromSettings();
    void signature_data();
    void signature();
    void refusedSignatureDeletesArchive_data();
    void refusedSignatureDeletesArchive();

    // tst_archive.cpp
    void hostileArchive_data();
    void hostileArchive();
    void goodArchiveWithSubFolder();
    void acceptedArchiveReplacesOldTemp();

    // tst_handover.cpp
    void prepareUpdate();
    void startUpdateInstance();
    void handOverDue_data();
    void handOverDue();
    void handOverInstallsAfterOldInstanceEnded();
    void handOverWithoutParameter();
    void handOverRefusesArguments_data();
    void handOverRefusesArguments();
    void handOverFailureKeepsOldStation();
    void cleanUp();

    // tst_tool.cpp
    void releaseTool();

private:
    // Key pairs made once: the trusted one and an unrelated one.
    std::unique_ptr<QTemporaryDir> keyDir_;
    updatetest::KeyPair trusted_;
    updatetest::KeyPair other_;
};
