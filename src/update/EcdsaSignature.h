#pragma once

#include <QByteArray>

/// True when `signature` (X9.62 DER) is a valid ECDSA signature with SHA-256 over `message` for
/// the elliptic-curve public key `point` (X9.63 uncompressed: 0x04, then both coordinates). The
/// point's length names the curve: 65 bytes P-256, 97 bytes P-384, 133 bytes P-521; a point of
/// another length, or one off its curve, verifies nothing.
bool VerifyEcdsaSha256(const QByteArray& point, const QByteArray& message,
                       const QByteArray& signature);
