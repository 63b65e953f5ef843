#pragma once
// The plug-in's one link to the program: long polls of one dock's
// description and the requests its buttons carry, to 127.0.0.1 only.
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

namespace quarro {

// Where the running program answers; read afresh for every request.
struct AppEndpoint {
  bool ok = false;
  int port = 0;
  QString baseUrl;  // "http://127.0.0.1:<port>"
  QString token;
};

// The program's data folder: QUARRO_LIVE_DATA when set, else the folder the
// program itself defaults to.
QString dataFolder();
// The first 64 KiB of a file; empty when it cannot be opened.
QByteArray readSmallFile(const QString& path);
AppEndpoint readConnection(const QString& folder);
QString readAppPath(const QString& folder);
// A JSON number truncated to an integer (Qt 6 reads every number as a double);
// 0 for anything else.
qint64 jsonInteger(const QJsonValue& v);

class DockClient : public QObject {
  Q_OBJECT
 public:
  DockClient(const QString& mode, QObject* parent = nullptr);
  ~DockClient() override;

  void startPolling();
  void stopPolling();
  void sendAction(const QJsonObject& action);

  QString mode() const { return mode_; }
  QString dataFolderPath() const { return dataFolder_; }
  bool isRunning() const { return running_; }
  bool isConnected() const { return connected_; }
  QString version() const { return version_; }
  int backoffMs() const { return backoffMs_; }
  bool pollInFlight() const { return !pendingPoll_.isNull(); }
  // The no-progress limit of a poll (35 s); tests shorten it.
  void setPollTimeoutMs(int ms) { pollTimeoutMs_ = ms; }

 signals:
  void viewReceived(QJsonObject view, qlonglong serverNow);
  void connectionChanged(bool connected, QString message);
  void actionFailed(QString message);
  void appNotFound();

 private:
  void pollDock();
  void onPollReply(QNetworkReply* reply);
  void scheduleRetry(const QString& message);
  void setConnected(bool state, const QString& message);

  QString mode_;
  QString dataFolder_;
  QString version_;
  bool running_ = false;
  bool connected_ = false;
  bool connectionReported_ = false;
  int backoffMs_ = 500;
  int pollTimeoutMs_ = 35000;
  QNetworkAccessManager net_;
  QPointer<QNetworkReply> pendingPoll_;
};

}  // namespace quarro
