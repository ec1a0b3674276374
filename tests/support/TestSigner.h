// An elliptic-curve key pair made for one test, signing as the release service does.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

/// A fresh key pair on a named curve ("P-256", "P-384", "P-521").
class TestSigner {
  public:
    explicit TestSigner(const char* curve = "P-256");
    ~TestSigner();
    /// Base64 of the public key as an X9.63 uncompressed point, as the configuration holds it.
    QString publicKey() const;
    /// The DER ECDSA signature with SHA-256 over the bytes.
    QByteArray sign(const QByteArray& message) const;
    /// The envelope {"payload", "signature"} over those payload bytes, as JSON text.
    QByteArray envelope(const QByteArray& payload) const;
    /// The envelope over the compact JSON text of the object.
    QByteArray envelope(const QJsonObject& payload) const;

  private:
    struct Key;
    std::unique_ptr<Key> _key;
};
