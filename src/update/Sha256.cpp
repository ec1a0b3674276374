/*
 * Computes SHA-256 through one OpenSSL digest context that is fed in pieces and finished once. A
 * single flag carries the state: a failed step or the finish clears it, after which add() returns
 * false and hex() gives an empty string. A caller may therefore ignore the results of add() and
 * look only at the end.
 */
#include "update/Sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

struct Sha256::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : _context(std::make_unique<Context>()) {
    _ok = _context->digest != nullptr &&
          EVP_DigestInit_ex2(_context->digest, EVP_sha256(), nullptr) == 1;
    if (!_ok) {
        ERR_clear_error();
    }
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

bool Sha256::add(const char* data, qsizetype length) {
    if (_ok && length > 0) {
        _ok = EVP_DigestUpdate(_context->digest, data, static_cast<size_t>(length)) == 1;
    }
    return _ok;
}

QString Sha256::hex() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!_ok || EVP_DigestFinal_ex(_context->digest, value, &length) != 1) {
        _ok = false;
        ERR_clear_error();
        return {};
    }
    _ok = false;  // finished: nothing more can be added
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length)).toHex());
}

QString Sha256Hex(const QByteArray& bytes) {
    Sha256 digest;
    digest.add(bytes.constData(), bytes.size());
    return digest.hex();
}
