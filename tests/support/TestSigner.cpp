/*
 * Generates a key pair with OpenSSL, hands out its public half as Base64 and signs payloads with
 * the private half. An envelope carries the payload and its signature, both in Base64, and the
 * signature covers the raw payload bytes, not their encoded form.
 */
#include "support/TestSigner.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <QJsonDocument>

struct TestSigner::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner::TestSigner(const char* curve) : _key(std::make_unique<Key>()) {
    _key->pkey = EVP_EC_gen(curve);  // null leaves an empty public key, which verifies nothing
}

TestSigner::~TestSigner() = default;

QString TestSigner::publicKey() const {
    // Large enough for P-521, whose uncompressed point takes 1 + 2 * 66 = 133 bytes.
    unsigned char point[256];
    size_t length = 0;
    if (_key->pkey == nullptr) {
        return {};
    }
    EVP_PKEY_get_octet_string_param(_key->pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                    sizeof point, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(point), qsizetype(length)).toBase64());
}

QByteArray TestSigner::sign(const QByteArray& message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    // The call without a buffer only asks for the largest possible length. A DER signature varies
    // in size, so the array is cut to the real length after signing; a failed step here returns an
    // empty signature.
    if (EVP_DigestSignInit_ex(context, nullptr, "SHA256", nullptr, nullptr, _key->pkey, nullptr) ==
            1 &&
        EVP_DigestSign(context, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size())) == 1) {
        signature.resize(qsizetype(length));
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray TestSigner::envelope(const QByteArray& payload) const {
    const QJsonObject object{{"payload", QString::fromLatin1(payload.toBase64())},
                             {"signature", QString::fromLatin1(sign(payload).toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray TestSigner::envelope(const QJsonObject& payload) const {
    return envelope(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}
