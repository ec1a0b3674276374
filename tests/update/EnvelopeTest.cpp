#include "support/TestSigner.h"
#include "update/OVVerifiedObject.h"
#include "update/ReleasePayload.h"
#include "update/UpdateAnswer.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QString kDigest =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

QJsonObject Payload(const QString& version = QStringLiteral("2.0.0")) {
    return {{"product", "local.ovpane.release"},
            {"version", version},
            {"sha256", kDigest},
            {"size", 1234}};
}

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue Parsed(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

TEST(VerifiedObject, aSignedPayloadComesBackAsItsObject) {
    const TestSigner signer;
    const auto verified = OVVerifiedObject(Parsed(signer.envelope(Payload())), signer.publicKey());
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(*verified, Payload());
}

TEST(VerifiedObject, theCurveFollowsTheKeysLength) {
    for (const char* curve : {"P-384", "P-521"}) {
        const TestSigner signer(curve);
        EXPECT_TRUE(OVVerifiedObject(Parsed(signer.envelope(Payload())), signer.publicKey()))
            << curve;
    }
}

TEST(VerifiedObject, refusesEveryEnvelopeThatDoesNotVerify) {
    const TestSigner signer;
    const TestSigner other;
    const QByteArray bytes = Compact(Payload());
    const QString payload = QString::fromLatin1(bytes.toBase64());
    const QString signature = QString::fromLatin1(signer.sign(bytes).toBase64());
    const QString changed = QString::fromLatin1(Compact(Payload("9.0.0")).toBase64());
    QByteArray offCurve = QByteArray::fromBase64(signer.publicKey().toLatin1());
    offCurve[64] = char(offCurve[64] ^ 1);
    QByteArray compressed = QByteArray::fromBase64(signer.publicKey().toLatin1()).left(33);
    compressed[0] = 0x02;
    const QByteArray arrayBytes = QJsonDocument(QJsonArray{1, 2}).toJson(QJsonDocument::Compact);

    struct Case {
        const char* why;
        QJsonValue envelope;
        QString key;
    };
    const Case cases[] = {
        {"a payload changed after signing",
         QJsonObject{{"payload", changed}, {"signature", signature}}, signer.publicKey()},
        {"signed by another key", QJsonObject{{"payload", payload}, {"signature", signature}},
         other.publicKey()},
        {"signed over the Base64 text, not the bytes",
         QJsonObject{
             {"payload", payload},
             {"signature", QString::fromLatin1(signer.sign(payload.toLatin1()).toBase64())}},
         signer.publicKey()},
        {"no key", QJsonObject{{"payload", payload}, {"signature", signature}}, QString()},
        {"a key that is not Base64", QJsonObject{{"payload", payload}, {"signature", signature}},
         QStringLiteral("not*base64")},
        {"a point off the curve", QJsonObject{{"payload", payload}, {"signature", signature}},
         QString::fromLatin1(offCurve.toBase64())},
        {"a compressed point", QJsonObject{{"payload", payload}, {"signature", signature}},
         QString::fromLatin1(compressed.toBase64())},
        {"a point one byte short", QJsonObject{{"payload", payload}, {"signature", signature}},
         QString::fromLatin1(
             QByteArray::fromBase64(signer.publicKey().toLatin1()).chopped(1).toBase64())},
        {"a payload that is not Base64",
         QJsonObject{{"payload", payload + QStringLiteral("!")}, {"signature", signature}},
         signer.publicKey()},
        {"a signature that is not Base64",
         QJsonObject{{"payload", payload}, {"signature", QStringLiteral("@@@@")}},
         signer.publicKey()},
        {"a payload that is no string", QJsonObject{{"payload", 12}, {"signature", signature}},
         signer.publicKey()},
        {"no signature", QJsonObject{{"payload", payload}}, signer.publicKey()},
        {"an envelope that is no object", QJsonArray{payload, signature}, signer.publicKey()},
        {"signed bytes that are no JSON object",
         QJsonObject{{"payload", QString::fromLatin1(arrayBytes.toBase64())},
                     {"signature", QString::fromLatin1(signer.sign(arrayBytes).toBase64())}},
         signer.publicKey()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(OVVerifiedObject(c.envelope, c.key).has_value()) << c.why;
    }
}

TEST(ReleasePayload, everyRuleOfThePayloadIsEnforced) {
    struct Case {
        const char* why;
        const char* key;
        QJsonValue value;  // Undefined removes the key
        bool accepted;
    };
    const Case cases[] = {
        {"the valid payload", "note", QStringLiteral("other keys are ignored"), true},
        {"another product", "product", QStringLiteral("local.ovpane.beta"), false},
        {"no product", "product", QJsonValue(QJsonValue::Undefined), false},
        {"a version of two parts", "version", QStringLiteral("1.2"), false},
        {"a version of four parts", "version", QStringLiteral("1.2.3.4"), false},
        {"a version part of five digits", "version", QStringLiteral("10000.0.0"), false},
        {"a version part of four digits", "version", QStringLiteral("1000.0.9999"), true},
        {"a version with a line break after it", "version", QStringLiteral("1.2.3\n"), false},
        {"a version as a number", "version", 2.0, false},
        {"an upper-case digest", "sha256", kDigest.toUpper(), false},
        {"a digest one digit short", "sha256", kDigest.chopped(1), false},
        {"a size of 0", "size", 0, false},
        {"a negative size", "size", -5, false},
        {"a size above 512 MiB", "size", 536870913, false},
        {"a size of exactly 512 MiB", "size", 536870912, true},
        {"a fractional size", "size", 12.5, false},
        {"a size as text", "size", QStringLiteral("1234"), false},
        {"no size", "size", QJsonValue(QJsonValue::Undefined), false},
    };
    for (const Case& c : cases) {
        QJsonObject payload = Payload();
        if (c.value.isUndefined()) {
            payload.remove(QLatin1String(c.key));
        } else {
            payload.insert(QLatin1String(c.key), c.value);
        }
        EXPECT_EQ(ReadReleasePayload(payload).has_value(), c.accepted) << c.why;
    }
}

TEST(UpdateAnswer, aSignedNewerReleaseIsOfferedAndEverythingElseIsNot) {
    const TestSigner signer;
    const QByteArray valid = signer.envelope(Payload("1.10.0"));
    QJsonObject broken = Payload("1.10.0");
    broken.insert(QStringLiteral("size"), 0);
    struct Case {
        const char* why;
        UpdateReply reply;
        QString ownVersion;
        UpdateAnswer::Kind kind;
    };
    const Case cases[] = {
        {"newer", {false, 200, valid}, QStringLiteral("1.9.9"), UpdateAnswer::Kind::Newer},
        {"the same version",
         {false, 200, valid},
         QStringLiteral("1.10.0"),
         UpdateAnswer::Kind::UpToDate},
        {"an older release",
         {false, 200, valid},
         QStringLiteral("1.10.1"),
         UpdateAnswer::Kind::UpToDate},
        {"204", {false, 204, {}}, QStringLiteral("1.0.0"), UpdateAnswer::Kind::UpToDate},
        {"no answer",
         {true, 0, {}},
         QStringLiteral("1.0.0"),
         UpdateAnswer::Kind::ServiceUnavailable},
        {"a redirection",
         {false, 302, valid},
         QStringLiteral("1.0.0"),
         UpdateAnswer::Kind::InvalidSignature},
        {"a server error",
         {false, 500, valid},
         QStringLiteral("1.0.0"),
         UpdateAnswer::Kind::InvalidSignature},
        {"an empty body",
         {false, 200, {}},
         QStringLiteral("1.0.0"),
         UpdateAnswer::Kind::InvalidSignature},
        {"a signed payload breaking a rule",
         {false, 200, signer.envelope(broken)},
         QStringLiteral("1.0.0"),
         UpdateAnswer::Kind::InvalidSignature},
    };
    for (const Case& c : cases) {
        const UpdateAnswer answer = ReadUpdateAnswer(c.reply, signer.publicKey(), c.ownVersion);
        EXPECT_EQ(answer.kind, c.kind) << c.why;
        EXPECT_EQ(answer.release.has_value(), c.kind == UpdateAnswer::Kind::Newer) << c.why;
    }
}

TEST(CompareVersions, comparesPartByPartAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1},   {"1.9.9", "1.10.0", -1}, {"1.0", "1.0.0", 0},
        {"1.0.0", "1", 0},        {"1.0.1", "1.0", 1},     {"0.1.0", "0.1.0", 0},
        {"2.0.0", "10.0.0", -1},  {"1.02.0", "1.2.0", 0},  {"", "0.0.0", 0},
        {"0.1.0", "0.0.9999", 1},
    };
    for (const Case& c : cases) {
        const int result = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ReleaseFileName, isTheDebianPackagesName) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^overpane_1\\.10\\.0_[a-z0-9]+\\.deb$"))
                    .match(ReleaseFileName(QStringLiteral("1.10.0")))
                    .hasMatch())
        << ReleaseFileName(QStringLiteral("1.10.0")).toStdString();
}

}  // namespace
