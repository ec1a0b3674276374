#include "update/EcdsaSignature.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

/// The named curve whose uncompressed points have that many bytes; null for any other length.
const char* CurveForPointLength(qsizetype length) {
    switch (length) {
        case 65:
            return "prime256v1";
        case 97:
            return "secp384r1";
        case 133:
            return "secp521r1";
        default:
            return nullptr;
    }
}

/// The public key of that point, or null when it is not an uncompressed point on its curve.
Pkey ImportPoint(const QByteArray& point) {
    const char* curve = CurveForPointLength(point.size());
    if (curve == nullptr || static_cast<unsigned char>(point[0]) != 0x04) {
        return nullptr;
    }
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) {
        return nullptr;
    }
    QByteArray bytes = point;  // the parameter wants a mutable buffer
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, bytes.data(),
                                          static_cast<size_t>(bytes.size())),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return nullptr;
    }
    Pkey key(raw);
    // A point off the curve must never be used to verify.
    PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return key;
}

}  // namespace

bool VerifyEcdsaSha256(const QByteArray& point, const QByteArray& message,
                       const QByteArray& signature) {
    // A refused key or signature leaves reasons on this thread's error queue, where the TLS code
    // of the same thread would later find them.
    struct ClearErrors {
        ~ClearErrors() { ERR_clear_error(); }
    } clearErrors;
    const Pkey key = ImportPoint(point);
    if (!key || signature.isEmpty()) {
        return false;
    }
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr,
                                            key.get(), nullptr) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}
