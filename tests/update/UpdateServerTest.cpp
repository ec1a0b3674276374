// The check and the download against a real HTTP server on 127.0.0.1, with a key pair made here.
#include "core/TestDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingPrompts.h"
#include "support/TestSigner.h"
#include "update/OVServiceSession.h"
#include "update/Sha256.h"
#include "update/UpdateService.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace {

using Notice = QPair<QString, QString>;

// Fixture in which a real UpdateService talks to a loopback server and its prompts write to a
// shared log. A test routes the answers first, then calls check, then waitForDownload if an offer
// is accepted, and last reads the log, the server's request list and the two folders. Server,
// signer and log outlast a service that a test replaces, so what they record adds up over all
// services of that test.
class UpdateServerTest : public ::testing::Test {
  protected:
    // The service comes last because makeService takes the server's address and the signer's
    // public key, and the prompts take the log.
    void SetUp() override {
        // Temporary files go where the test can see that none is left.
        savedTmp = qgetenv("TMPDIR");
        // Qt takes its temporary folder from TMPDIR on Unix, so this is set before the service
        // exists. The folder itself was made earlier, with the members, and so lies in the
        // original place.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // 307207 bytes: large enough to arrive in several pieces, and no multiple of 1024, so the
        // last piece is a partial one. The bytes start out uninitialised and the loop must fill
        // each of them.
        release = QByteArray(300 * 1024 + 7, Qt::Uninitialized);
        for (char& byte : release) {
            byte = char(QRandomGenerator::global()->bounded(256));
        }
        // What the save dialog will answer. A test clears it to act as a user who cancels.
        log->destination = chosen.filePath(QStringLiteral("overpane.deb"));
        service = makeService(server.base());
    }
    // The service is dropped before TMPDIR is put back and before the members it talks to, server
    // and folders among them, are destroyed.
    void TearDown() override {
        service.reset();
        // qgetenv gives a null array for a variable that was not set, which differs from one set
        // to nothing. Unsetting in the first case leaves the process as it was found.
        if (savedTmp.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", savedTmp);
        }
    }

    // Each service gets its own prompts but the same log. The endpoint and key are copied into the
    // configuration function, so it does not depend on the caller's strings. An empty endpoint
    // stands for having no service.
    std::shared_ptr<UpdateService> makeService(const QString& endpoint, int checkTimeoutMs = 7000) {
        UpdateService::Options options;
        const QString key = signer.publicKey();
        options.configuration = [endpoint, key] { return ServiceConfiguration{endpoint, key}; };
        // Chosen against the offered 1.10.0 to tell a comparison by numbers from one by text: as
        // text, 1.10.0 sorts before 1.9.9, and the offer would be missed.
        options.version = QStringLiteral("1.9.9");
        options.checkTimeoutMs = checkTimeoutMs;
        options.maximumAnswerSize = 16 * 1024;
        return UpdateService::make(std::move(options), std::make_unique<RecordingPrompts>(log));
    }

    QString digest(const QByteArray& bytes) const { return Sha256Hex(bytes); }

    /// The payload announcing `release` as that version.
    QJsonObject payloadFor(const QString& version) const {
        // Size and digest are worked out from the current bytes of the release, so a test that
        // wants a mismatch changes what the server sends and leaves this alone.
        return {{"product", "local.ovpane.release"},
                {"version", version},
                {"sha256", digest(release)},
                {"size", qint64(release.size())}};
    }
    /// Offers version 1.10.0 of `release`.
    void offerRelease() {
        server.route(QStringLiteral("/v1/updates/latest"),
                     {200, signer.envelope(payloadFor(QStringLiteral("1.10.0")))});
    }
    // A release is addressed by its own SHA-256, so the path follows from the bytes and is the
    // same in the routes and in the expected requests.
    QString releasePath() const { return QStringLiteral("/v1/releases/") + digest(release); }

    /// Runs a check and waits until its outcome has been shown (or, silent, not shown).
    void check(bool userRequested) {
        OVCheckUpdates(service, userRequested);
        // A silent check may show nothing at all, so the count of running checks is the sign to
        // wait for. A failed assertion here leaves just this helper; the calling test goes on.
        ASSERT_TRUE(WaitUntil([&] { return service->checksUnderWay() == 0; }));
    }
    /// Waits until the download has ended: its progress closed.
    void waitForDownload() {
        // Zero is also the count before any download, so callers rely on the progress being open
        // by the time check has returned.
        ASSERT_TRUE(WaitUntil([&] { return log->progressOpen == 0; }));
    }
    // Hidden entries are listed too, so that a partial file under a dot name counts as left
    // behind. Without NoDotAndDotDot the list would never be empty.
    QStringList leftInChosenFolder() const {
        return QDir(chosen.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QStringList leftInTemporaryFolder() const {
        return QDir(temporary.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    ScopedTestDefaults settings;
    QTemporaryDir temporary;
    QTemporaryDir chosen;
    QByteArray savedTmp;
    LoopbackHttpServer server;
    TestSigner signer;
    // Shared with the prompts of each service made here, which lets a test compare outcomes across
    // two services.
    std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
    std::shared_ptr<UpdateService> service;
    QByteArray release;
};

const Notice kUpToDate{QStringLiteral("Update"), QStringLiteral("Up to date")};
const Notice kUnavailable{QStringLiteral("Update"), QStringLiteral("Update service unavailable")};
// Expected for more than a bad signature: the tests below also want it for a redirection, an
// endless answer and a file that differs from its signed facts.
const Notice kInvalid{QStringLiteral("Update"), QStringLiteral("Invalid server signature")};

TEST_F(UpdateServerTest, upToDateIsSaidOnlyWhenTheUserAsked) {
    // Status 204 has no body: the server has nothing newer to announce.
    server.route(QStringLiteral("/v1/updates/latest"), {204, {}});
    check(false);
    // Shows that the silent check did reach the server, so the empty notices below are not those
    // of a check that never ran.
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/v1/updates/latest")});
    EXPECT_TRUE(log->notices.isEmpty());
    check(true);
    // The log was not cleared in between, so a single entry also confirms that the silent check
    // added none.
    EXPECT_EQ(log->notices, QList<Notice>{kUpToDate});
}

TEST_F(UpdateServerTest, aSignedNewerVersionIsOfferedSilentOrNotAndAnEqualOneIsNot) {
    offerRelease();
    log->acceptOffer = false;
    check(false);
    EXPECT_EQ(log->offers, QStringList{QStringLiteral("1.10.0")});
    EXPECT_TRUE(log->suggestedNames.isEmpty());  // declined: no save dialog

    // The copied options keep endpoint and key, so the version is the one thing that differs:
    // 1.10.0 against an offered 1.10.0.
    UpdateService::Options same = service->options();
    same.version = QStringLiteral("1.10.0");
    service = UpdateService::make(same, std::make_unique<RecordingPrompts>(log));
    check(true);
    // Still the offer made to the first service, since both write to one log.
    EXPECT_EQ(log->offers.size(), 1);
    EXPECT_EQ(log->notices, QList<Notice>{kUpToDate});
}

TEST_F(UpdateServerTest, anAnswerThatDoesNotVerifyIsReportedOnlyWhenAsked) {
    const QByteArray envelope = signer.envelope(payloadFor(QStringLiteral("1.10.0")));
    QJsonObject changed = QJsonDocument::fromJson(envelope).object();
    // The payload is replaced by well-formed base64 of well-formed JSON and the rest of the
    // envelope stays. What is wrong is thus the match between payload and signature, not the
    // format.
    changed.insert(QStringLiteral("payload"),
                   QString::fromLatin1(QJsonDocument(payloadFor(QStringLiteral("9.0.0")))
                                           .toJson(QJsonDocument::Compact)
                                           .toBase64()));
    server.route(QStringLiteral("/v1/updates/latest"),
                 {200, QJsonDocument(changed).toJson(QJsonDocument::Compact)});
    check(false);
    EXPECT_TRUE(log->notices.isEmpty());
    check(true);
    EXPECT_EQ(log->notices, QList<Notice>{kInvalid});
    EXPECT_TRUE(log->offers.isEmpty());
}

TEST_F(UpdateServerTest, aRedirectionIsTheAnswerAndIsNotFollowed) {
    // The check's own path redirects to one that would offer a valid release.
    server.route(QStringLiteral("/v1/updates/real"),
                 {200, signer.envelope(payloadFor(QStringLiteral("1.10.0")))});
    // The target is served with a valid signed offer, so following the redirection would show up
    // as an offer and as a second path in the request list.
    server.route(
        QStringLiteral("/v1/updates/latest"),
        {302, {}, {{"Location", (server.base() + QStringLiteral("v1/updates/real")).toLatin1()}}});
    check(true);
    EXPECT_EQ(log->notices, QList<Notice>{kInvalid});
    EXPECT_TRUE(log->offers.isEmpty());
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/v1/updates/latest")});
}

TEST_F(UpdateServerTest, noServiceNoAnswerOrAnEndlessAnswer) {
    // No endpoint: nothing is called.
    service = makeService(QString());
    check(true);
    EXPECT_EQ(log->notices, QList<Notice>{kUnavailable});
    EXPECT_TRUE(server.paths().isEmpty());

    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        // Opened to be given a free port and closed at the end of the block, so that a connection
        // to that port is refused.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    service = makeService(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    check(false);
    check(true);
    // One notice is left from the missing endpoint and one comes from the second check here; the
    // silent check between them added nothing.
    EXPECT_EQ(log->notices, (QList<Notice>{kUnavailable, kUnavailable}));

    // A server that never answers ends with the time-out.
    HttpRoute silent;
    silent.hold = true;
    server.route(QStringLiteral("/v1/updates/latest"), silent);
    // 300 ms in place of the usual 7000 keeps the wait for a server that holds its answer short.
    service = makeService(server.base(), 300);
    check(true);
    EXPECT_EQ(log->notices.size(), 3);
    EXPECT_EQ(log->notices.value(2), kUnavailable);

    // An answer that never ends is cut off and refused.
    HttpRoute endless{200, "{\"payload\": \""};
    endless.sendLength = false;
    endless.endless = true;
    server.route(QStringLiteral("/v1/updates/latest"), endless);
    // Back to the 7-second limit. The notice expected here is the invalid one and not the
    // unavailable one, which tells a cut at the 16 KiB limit from a time-out.
    service = makeService(server.base());
    check(true);
    EXPECT_EQ(log->notices.value(3), kInvalid);
}

TEST_F(UpdateServerTest, cookiesAreNeitherKeptNorSent) {
    server.route(QStringLiteral("/v1/updates/latest"),
                 {204, {}, {{"Set-Cookie", "session=abc; Path=/"}}});
    check(true);
    check(true);
    // Fatal, because the next line indexes the second request.
    ASSERT_EQ(server.heads().size(), 2);
    // Header names are case-insensitive, so the head is lowered before the search.
    EXPECT_FALSE(server.heads()[1].toLower().contains("cookie")) << server.heads()[1].toStdString();
}

TEST_F(UpdateServerTest, proxyVariablesOfTheEnvironmentChangeNothing) {
    offerRelease();
    quint16 deadPort = 0;
    {
        // As a proxy address, the port of a closed server makes any use of the variables fail.
        LoopbackHttpServer gone;
        deadPort = gone.port();
    }
    const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(deadPort);
    const char* names[] = {"http_proxy",  "https_proxy", "HTTP_PROXY",
                           "HTTPS_PROXY", "all_proxy",   "ALL_PROXY"};
    // Runs parallel to the names, so that each variable gets back its own value or is unset again.
    QList<QByteArray> saved;
    for (const char* name : names) {
        saved.append(qgetenv(name));
        qputenv(name, dead);
    }
    // Qt itself never proxies 127.0.0.1, so over loopback the variables could only break the
    // check; that the session asks for no proxy at all is what keeps them away elsewhere.
    EXPECT_EQ(service->session().proxy().type(), QNetworkProxy::NoProxy);
    log->acceptOffer = false;
    check(true);
    EXPECT_EQ(log->offers, QStringList{QStringLiteral("1.10.0")});

    // Reached even when a check above fails: EXPECT does not return, and the ASSERT inside check
    // returns from check alone.
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (saved[i].isNull()) {
            qunsetenv(names[i]);
        } else {
            qputenv(names[i], saved[i]);
        }
    }
}

TEST_F(UpdateServerTest, theOfferedReleaseIsDownloadedVerifiedSavedAndShown) {
    offerRelease();
    server.route(releasePath(), {200, release});
    // A silent check is enough to start all of it: offer, save dialog, download, verification,
    // saving and showing.
    check(false);
    waitForDownload();
    EXPECT_TRUE(log->notices.isEmpty()) << log->notices.value(0).second.toStdString();
    ASSERT_EQ(log->suggestedNames.size(), 1);
    // The part between version and extension is left open; the two ends are what is compared.
    EXPECT_TRUE(log->suggestedNames[0].startsWith(QStringLiteral("overpane_1.10.0_")));
    EXPECT_TRUE(log->suggestedNames[0].endsWith(QStringLiteral(".deb")));
    EXPECT_EQ(server.paths(), (QStringList{QStringLiteral("/v1/updates/latest"), releasePath()}));
    QFile saved(log->destination);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Compared as a bool so that a failure does not print two arrays of 300 KB.
    EXPECT_TRUE(saved.readAll() == release);
    EXPECT_EQ(log->revealed, QStringList{log->destination});
    EXPECT_EQ(log->progressTotal, release.size());
    // With no progress recorded, the index is -1 and value gives 0, which fails the comparison
    // instead of reading outside the list.
    EXPECT_EQ(log->progress.value(log->progress.size() - 1), release.size());
    EXPECT_EQ(leftInChosenFolder(), QStringList{QStringLiteral("overpane.deb")});
    // The download may use the temporary folder, but nothing may be left in it after success.
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
}

TEST_F(UpdateServerTest, aFileThatDoesNotMatchTheSignedFactsIsNeverWritten) {
    QByteArray otherDigest = release;
    // Flipping one bit keeps the size right, so the digest is what must refuse this file.
    otherDigest[100] = char(otherDigest[100] ^ 0x40);
    HttpRoute longWithoutLength{200, release + "x"};
    // With no length in the head the body ends when the connection closes, so the received bytes
    // themselves have to be counted against the signed size.
    longWithoutLength.sendLength = false;
    HttpRoute shortWithoutLength{200, release.chopped(1)};
    shortWithoutLength.sendLength = false;
    HttpRoute lyingLength{200, release};
    // The body is right and the head says 307208 instead of 307207, so this is about the announced
    // length alone.
    lyingLength.declaredLength = release.size() + 1;
    // Starts with the exact release and goes on, so reaching the signed size must not be taken for
    // the end.
    HttpRoute endless{200, release};
    endless.sendLength = false;
    endless.endless = true;
    const QString movedTo = QStringLiteral("/elsewhere");
    HttpRoute moved{302, {}, {{"Location", (server.base() + "elsewhere").toLatin1()}}};
    struct Case {
        const char* why;
        HttpRoute route;
    };
    // The 404 carries the right bytes and the redirection leads to them; in both, the status has
    // to decide.
    const Case cases[] = {
        {"one byte short", {200, release.chopped(1)}},
        {"one byte long", {200, release + "x"}},
        {"one byte long, its end only at the close", longWithoutLength},
        {"one byte short, its end only at the close", shortWithoutLength},
        {"a length in the head other than the signed size", lyingLength},
        {"another digest", {200, otherDigest}},
        {"an answer that never ends", endless},
        {"not found", {404, release}},
        {"a redirection to the right bytes", moved},
    };
    offerRelease();
    server.route(movedTo, {200, release});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each case, so that exactly one notice is expected and a leftover from the
        // case before cannot stand in for it.
        log->notices.clear();
        log->revealed.clear();
        server.route(releasePath(), c.route);
        // The check is silent and the failure is still reported: once an offer has been accepted,
        // the user is waiting for a file.
        check(false);
        waitForDownload();
        EXPECT_EQ(log->notices, QList<Notice>{kInvalid});
        EXPECT_TRUE(log->revealed.isEmpty());
        EXPECT_TRUE(leftInChosenFolder().isEmpty()) << leftInChosenFolder().join(' ').toStdString();
        EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
    }
    EXPECT_FALSE(server.paths().contains(movedTo));
}

TEST_F(UpdateServerTest, aCancelledDownloadLeavesNothingAndSaysNothing) {
    offerRelease();
    HttpRoute held;
    held.hold = true;
    server.route(releasePath(), held);
    check(false);
    // Cancelling before the request has arrived would test a download that had not begun. The held
    // route then keeps it open for as long as needed.
    ASSERT_TRUE(WaitUntil([&] { return server.paths().contains(releasePath()); }));
    ASSERT_EQ(log->progressOpen, 1);
    log->cancel();
    waitForDownload();
    EXPECT_TRUE(log->notices.isEmpty());
    EXPECT_TRUE(log->revealed.isEmpty());
    EXPECT_TRUE(leftInChosenFolder().isEmpty());
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty());
}

TEST_F(UpdateServerTest, cancellingTheSaveDialogDownloadsNothing) {
    offerRelease();
    server.route(releasePath(), {200, release});
    // An empty destination is the cancelled dialog. The release is routed all the same, so a
    // request for it would succeed and be seen.
    log->destination.clear();
    check(false);
    EXPECT_EQ(log->suggestedNames.size(), 1);
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/v1/updates/latest")});
    EXPECT_EQ(log->progressOpen, 0);
}

TEST_F(UpdateServerTest, aFolderThatCannotBeWrittenIsReportedWithItsError) {
    offerRelease();
    server.route(releasePath(), {200, release});
    // The parent folder does not exist, so the file cannot be created there although the download
    // itself succeeds.
    log->destination = chosen.filePath(QStringLiteral("missing/overpane.deb"));
    check(false);
    waitForDownload();
    ASSERT_EQ(log->notices.size(), 1);
    EXPECT_EQ(log->notices[0].first, QStringLiteral("Update"));
    // The wording depends on the system and is not compared; it must be some text other than the
    // one about the signature.
    EXPECT_NE(log->notices[0].second, kInvalid.second);
    EXPECT_FALSE(log->notices[0].second.isEmpty());
    EXPECT_TRUE(leftInChosenFolder().isEmpty());
}

}  // namespace
