#pragma once

// Shared by the self-update tests: minisign key pairs made once per class.

#include "update_fixture.h"

#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// Makes a trusted and an unrelated key pair in a new folder. Without minisign
// all three stay empty, and the tests that need keys skip themselves. A
// failure fails the calling test function (call it from initTestCase).
void MakeKeyPairs(std::unique_ptr<QTemporaryDir>& folder, KeyPair& trusted, KeyPair& other);

} // namespace testsupport
