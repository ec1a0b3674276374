#include "update/OVServiceSession.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

/// A cookie jar that keeps nothing and offers nothing.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

}  // namespace

OVServiceSession::OVServiceSession() : _manager(std::make_unique<QNetworkAccessManager>()) {
    // An explicit proxy on the manager wins over the application's proxy factory, which would
    // otherwise read http_proxy, https_proxy and the desktop's settings.
    _manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    _manager->setCookieJar(new NoCookies);               // the manager owns it
    _manager->setStrictTransportSecurityEnabled(false);  // nothing remembered between answers
}

OVServiceSession::~OVServiceSession() = default;

QNetworkProxy OVServiceSession::proxy() const {
    return _manager->proxy();
}

QNetworkReply* OVServiceSession::get(const QUrl& url, int idleTimeoutMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(idleTimeoutMs);
    return _manager->get(request);
}

bool IsTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers network and proxy failures below 200 and protocol failures from 300 to 399;
    // 200 to 299 and 400 to 499 stand for HTTP statuses.
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}
