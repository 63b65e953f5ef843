/*
 * Keeps one dock in step with the running program by asking it over loopback HTTP, and sends the
 * requests of the dock's buttons. Each successful poll starts the next at once, carrying the last
 * version seen; each failure starts it after a growing delay. Address and token are read from the
 * data folder for every request, so a program restarted on another port is found again without
 * restarting the dock. Results leave as signals, and a button's request runs apart from the
 * polling and does not touch its state.
 */
#include "client.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <cmath>
#include <limits>

namespace quarro {

namespace {

// Limit for a button's request, shorter than the default of a poll, which may be held open while
// nothing changes.
constexpr int actionTimeoutMs = 15000;
constexpr int maxBackoffMs = 5000;
const char* const tokenHeader = "X-ZUMRA-Token";

QString envText(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

// A forced folder is used as it stands, without the program's own subfolder added.
QString dataFolder() {
  QString forced = envText("QUARRO_LIVE_DATA");
  if (!forced.isEmpty()) return forced;
#ifdef _WIN32
  QString roaming = envText("APPDATA");
  if (roaming.isEmpty()) roaming = QDir::homePath() + "/AppData/Roaming";
#else
  // The program's own default on Linux: the XDG configuration folder.
  QString roaming = envText("XDG_CONFIG_HOME");
  if (roaming.isEmpty()) roaming = QDir::homePath() + "/.config";
#endif
  return roaming + "/zumra-live";
}

QByteArray readSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // A longer file is cut without a sign, which for JSON then shows as a parse error.
  return f.read(65536);
}

qint64 jsonInteger(const QJsonValue& v) {
  if (!v.isDouble()) return 0;
  double d = std::trunc(v.toDouble());
  // Out-of-range numbers would be undefined behaviour in the cast.
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return qint64(d);
}

// ok is set only when both files gave something usable: a port from 1 to 65535 and a token that is
// not blank. On any failure the caller gets the empty endpoint and cannot tell which file was at
// fault.
AppEndpoint readConnection(const QString& folder) {
  AppEndpoint ep;
  QByteArray raw = readSmallFile(folder + "/connection.json");
  if (raw.isEmpty()) return ep;
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
  if (err.error != QJsonParseError::NoError) return ep;
  qint64 port = jsonInteger(doc.object().value("port"));
  if (port < 1 || port > 65535) return ep;
  // Trimmed because a line break at the end of the file must not get into the header value.
  QString token = QString::fromUtf8(readSmallFile(folder + "/token")).trimmed();
  if (token.isEmpty()) return ep;
  ep.ok = true;
  ep.port = int(port);
  ep.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
  ep.token = token;
  return ep;
}

QString readAppPath(const QString& folder) {
  return QString::fromUtf8(readSmallFile(folder + "/app-path.txt")).trimmed();
}

// The data folder is settled here once; only the files in it are read again later.
DockClient::DockClient(const QString& mode, QObject* parent)
    : QObject(parent), mode_(mode), dataFolder_(dataFolder()), net_(this) {
  // Only loopback is ever asked; a proxy from the environment would swallow it.
  net_.setProxy(QNetworkProxy::NoProxy);
}

DockClient::~DockClient() { stopPolling(); }

// A second call while running changes nothing. A fresh start also forgets the back-off reached
// before a stop.
void DockClient::startPolling() {
  if (running_) return;
  running_ = true;
  backoffMs_ = 500;
  pollDock();
}

void DockClient::stopPolling() {
  running_ = false;
  if (QNetworkReply* r = pendingPoll_.data()) {
    // Disconnected first, so the abort's own end is never taken for a time-out.
    r->disconnect(this);
    // Cleared before the abort, so that pollInFlight is already false and a later start is not
    // held up by the old reply.
    pendingPoll_.clear();
    r->abort();
    r->deleteLater();
  }
}

void DockClient::pollDock() {
  // Retry timers are not cancelled by a stop; they land here and do nothing while stopped. The
  // second test keeps a single poll in flight.
  if (!running_ || pendingPoll_) return;
  AppEndpoint ep = readConnection(dataFolder_);
  if (!ep.ok) {
    // Without a version the next request carries no "v", so it does not claim to hold a
    // description already.
    version_.clear();
    emit appNotFound();
    scheduleRetry(QStringLiteral("Đang chờ ZUMRA Live…"));
    return;
  }
  QUrl url(ep.baseUrl + "/api/dock/" + mode_);
  // The version sent is the one of the last good reply; the answer may then be just "unchanged".
  if (!version_.isEmpty()) {
    QUrlQuery q;
    q.addQueryItem("v", version_);
    url.setQuery(q);
  }
  QNetworkRequest req(url);
  req.setRawHeader(tokenHeader, ep.token.toUtf8());
  req.setTransferTimeout(pollTimeoutMs_);
  QNetworkReply* reply = net_.get(req);
  pendingPoll_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply] { onPollReply(reply); });
}

void DockClient::onPollReply(QNetworkReply* reply) {
  if (pendingPoll_ == reply) pendingPoll_.clear();
  reply->deleteLater();
  // Tested after the reply has been handed to deleteLater, so it is freed even when polling has
  // ended.
  if (!running_) return;
  // A stopped poll is disconnected before its abort, so a cancellation that
  // still arrives here is the transfer time-out of a hung program: retried
  // like any other failure instead of ending this dock's polling for good.
  if (reply->error() != QNetworkReply::NoError) {
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    version_.clear();
    scheduleRetry(status == 401 ? QStringLiteral("Không có quyền truy cập ZUMRA Live.")
                                : QStringLiteral("Đang chờ ZUMRA Live…"));
    return;
  }
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().contains("version")) {
    scheduleRetry(QStringLiteral("ZUMRA Live trả lời không đúng."));
    return;
  }
  QJsonObject obj = doc.object();
  backoffMs_ = 500;
  // Reported before the view, so a receiver knows it is connected when the description arrives.
  setConnected(true, QString());
  QJsonValue v = obj.value("version");
  // The version may come as text or as a number; either way it is kept as text for the query.
  version_ = v.isString() ? v.toString() : v.toVariant().toString();
  // An "unchanged" reply refreshes the version and the connection state but sends no view.
  if (!obj.value("unchanged").toBool() && obj.value("view").isObject())
    emit viewReceived(obj.value("view").toObject(), jsonInteger(obj.value("serverNow")));
  // After this handler has returned, so the finished reply is gone first.
  QTimer::singleShot(0, this, [this] { pollDock(); });
}

// Delays from a fresh start run 500, 1000, 2000, 4000, then 5000 ms for every further failure,
// until a good reply sets them back to 500.
void DockClient::scheduleRetry(const QString& message) {
  if (!running_) return;
  setConnected(false, message);
  int delay = backoffMs_;
  backoffMs_ = std::min(delay * 2, maxBackoffMs);
  // Precise: a coarse timer may fire 5 % early, and the delays are the back-off.
  QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] { pollDock(); });
}

void DockClient::setConnected(bool state, const QString& message) {
  // Only changes are signalled. connected_ starts as false, so connectionReported_ is what lets a
  // first failure through.
  if (connectionReported_ && state == connected_) return;
  connected_ = state;
  connectionReported_ = true;
  emit connectionChanged(state, message);
}

// Each refusal ends in actionFailed with a text for the operator; nothing is queued or tried
// again.
void DockClient::sendAction(const QJsonObject& action) {
  AppEndpoint ep = readConnection(dataFolder_);
  if (!ep.ok) {
    emit actionFailed(QStringLiteral("ZUMRA Live chưa chạy."));
    return;
  }
  QString path = action.value("path").toString();
  // The path is glued straight onto the base address, so the leading slash is what keeps its text
  // from running on into the port.
  if (!path.startsWith("/api/") || path.contains("..") || path.contains("//")) {
    emit actionFailed(QStringLiteral("Lệnh không hợp lệ."));
    return;
  }
  QString method = action.value("method").toString().toUpper();
  if (method != "POST" && method != "PUT") {
    emit actionFailed(QStringLiteral("Lệnh không hợp lệ."));
    return;
  }
  QUrl url(ep.baseUrl + path);
  if (!url.isValid()) {
    emit actionFailed(QStringLiteral("Lệnh không hợp lệ."));
    return;
  }
  QNetworkRequest req(url);
  req.setRawHeader(tokenHeader, ep.token.toUtf8());
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  req.setTransferTimeout(actionTimeoutMs);
  // A missing or null body is sent as "{}", an object or array as compact JSON, and a bare text,
  // number or boolean as an empty body.
  QByteArray body = "{}";
  QJsonValue b = action.value("body");
  if (!b.isUndefined() && !b.isNull()) {
    if (b.isObject())
      body = QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact);
    else if (b.isArray())
      body = QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact);
    else
      body.clear();
  }
  QNetworkReply* reply = method == "PUT" ? net_.put(req, body) : net_.post(req, body);
  // Success is silent. On failure the program's own reply is shown if it has 1 to 200 characters,
  // otherwise a general text; a time-out without any reply gets the general one too.
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) return;
    QString text = QString::fromUtf8(reply->readAll()).trimmed();
    if (text.isEmpty() || text.size() > 200) text = QStringLiteral("Không thực hiện được.");
    emit actionFailed(text);
  });
}

}  // namespace quarro
