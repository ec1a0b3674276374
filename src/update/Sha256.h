#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

/// A SHA-256 digest fed in pieces.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    /// Adds bytes to the digest; false when the digest could not take them.
    bool add(const char* data, qsizetype length);
    /// The digest of everything added, in lower-case hexadecimal; empty when it failed.
    QString hex();

  private:
    struct Context;
    std::unique_ptr<Context> _context;
    bool _ok = true;
};

/// The lower-case hexadecimal SHA-256 of the bytes.
QString Sha256Hex(const QByteArray& bytes);
